/*
 * Assembly probes call a function with known patterns in the registers a callee must keep and in
 * the x87 and MXCSR control, then report which of them differ. bixol_probe_call takes a
 * PatternCall whose first slot is the target and whose next four are its arguments. It loads the
 * patterns, makes the call, stores the result and a mismatch mask, then restores its own caller's
 * registers and floating-point control and leaves an empty x87 stack. Each faulting callback
 * counts its entry in bixol_probe_callback_runs, overwrites all of those registers with -1,
 * changes both control words, leaves two x87 values with a masked 1/0 flag set, and reads address
 * 0. The probes keep their state in static storage, so only one call may run at a time.
 */
#include "CallbackProbes.h"

#include <cstddef>

extern "C" {
// Raised by each faulting probe on entry, and on i686 by the own-record probe after it resumes, so
// a test that zeroes it first can tell how many times the callback ran.
int bixol_probe_callback_runs = 0;
// The probes' own check for MXCSR, apart from the guard's.
const bool bixol_probe_has_sse = IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != 0;
}

namespace bixol::test {

// These fix the layout the assembly hard-codes: target at 0, the four arguments from one pointer
// onward, the 32-bit result at five pointers and the mask four bytes after. On x86_64 that puts
// the arguments at 8, 16, 24 and 32, the result at 40 and the mask at 44; on i686 the arguments
// sit at 4 to 16, the result at 20 and the mask at 24. Moving a field without changing the
// assembly stops the build here.
static_assert(offsetof(PatternCall, Args) == sizeof(void*));
static_assert(offsetof(PatternCall, Result) == 5 * sizeof(void*));
static_assert(offsetof(PatternCall, Mismatches) == 5 * sizeof(void*) + 4);

// Bit n of the mask names Names[n], in the order the assembly checks: on x86_64, bits 0-7 are rbx
// to r15, 8-17 are xmm6 to xmm15, 18 is the x87 unit and 19 is MXCSR; on i686, bits 0-3 are ebx,
// esi, edi and ebp, then x87 and MXCSR. So mask 0x5 reads "rbx rsi" on x86_64 and "ebx edi" on
// i686. The x87 bit is set when the control word differs, when an exception flag is pending that
// the word leaves unmasked, or when the stack is not empty.
std::string ChangedRegisters(std::uint32_t mismatches) {
#if defined(__x86_64__)
    static constexpr const char* Names[] = {"rbx",   "rbp",   "rsi",   "rdi",   "r12",   "r13",  "r14",
                                            "r15",   "xmm6",  "xmm7",  "xmm8",  "xmm9",  "xmm10", "xmm11",
                                            "xmm12", "xmm13", "xmm14", "xmm15", "x87",   "mxcsr"};
#else
    static constexpr const char* Names[] = {"ebx", "esi", "edi", "ebp", "x87", "mxcsr"};
#endif
    std::string names;
    for (std::uint32_t bit = 0; bit < std::size(Names); ++bit) {
        if ((mismatches >> bit & 1) == 0) continue;
        if (!names.empty()) names += ' ';
        names += Names[bit];
    }
    return names;
}

// Every bit RegisterCount allows, except that the top one, MXCSR's, is kept only where it is
// checked: always on x86_64, and on i686 only with SSE, since there the assembly skips stmxcsr and
// never sets that bit. A count of 6 thus gives 0x1F without SSE and 0x3F with it.
std::uint32_t AllRegisters() {
    const std::uint32_t mxcsr = Is64Bit || bixol_probe_has_sse ? 1u << (RegisterCount - 1) : 0;
    return ((1u << (RegisterCount - 1)) - 1) | mxcsr;
}

}  // namespace bixol::test

#if defined(__x86_64__)

extern "C" {
// Each wide name is a second label on the narrow body, as the probes never read their arguments.
// The saving probe pushes rbx through r15 and stores xmm6-xmm15, naming every save in its unwind
// data; the unlisted one stores the same registers in a 232-byte frame whose unwind data gives
// only its size, so unwinding restores rsp but none of the values. With the return address, both
// frames come to 240 bytes and bixol_probe_call's to 288, multiples of 16, so the movaps stores
// are aligned.
int WINAPI bixol_probe_fault_saving(char*, int);
int WINAPI bixol_probe_fault_savingW(wchar_t*, int);
int WINAPI bixol_probe_fault_unlisted(char*, int);
int WINAPI bixol_probe_fault_unlistedW(wchar_t*, int);
}

namespace bixol::test {
// What a compiler makes of such a callback: every save is described in its unwind
// data, so unwinding it puts the values back. A hand-written one may describe its
// frame but not what it stored there; then only the guard can put them back.
std::span<const FaultingCallback> FaultingCallbacks() {
    // Static storage, so the returned span stays valid after the call; the check pairs each entry
    // with every process case.
    static constexpr FaultingCallback Callbacks[] = {
        {"saves described in its unwind data", &bixol_probe_fault_saving, &bixol_probe_fault_savingW},
        {"saves not described in its unwind data", &bixol_probe_fault_unlisted, &bixol_probe_fault_unlistedW},
    };
    return Callbacks;
}
}  // namespace bixol::test

// The patterns: rbx, rbp, rsi, rdi, r12-r15 (one quadword each), then xmm6-xmm15.
asm(R"(
    .section .rdata, "dr"
    .p2align 4
    .globl bixol_probe_patterns
bixol_probe_patterns:
    .quad 0x5eed01115eed0111, 0x5eed02225eed0222, 0x5eed03335eed0333, 0x5eed04445eed0444
    .quad 0x5eed05555eed0555, 0x5eed06665eed0666, 0x5eed07775eed0777, 0x5eed08885eed0888
    .quad 0x5eed09995eed0999, 0x5eed0aaa5eed0aaa, 0x5eed0bbb5eed0bbb, 0x5eed0ccc5eed0ccc
    .quad 0x5eed0ddd5eed0ddd, 0x5eed0eee5eed0eee, 0x5eed0fff5eed0fff, 0x5eed11105eed1110
    .quad 0x5eed12215eed1221, 0x5eed13325eed1332, 0x5eed14435eed1443, 0x5eed15545eed1554
    .quad 0x5eed16655eed1665, 0x5eed17765eed1776, 0x5eed18875eed1887, 0x5eed19985eed1998
    .quad 0x5eed1aa95eed1aa9, 0x5eed1bba5eed1bba, 0x5eed1ccb5eed1ccb, 0x5eed1ddc5eed1ddc
    # The caller's floating-point control: round down, precision 53 bits, division by zero
    # unmasked on the x87; the callbacks': round toward zero, everything masked.
bixol_probe_mxcsr_pattern:
    .long 0x3f80
bixol_probe_x87_pattern:
    .word 0x027b
bixol_probe_callback_mxcsr:
    .long 0x7fc0
bixol_probe_callback_x87:
    .word 0x0c7f

    # Where bixol_probe_call keeps its caller's MXCSR (0) and x87 control word (4), and
    # the x87 environment it reads back (8-35); one call at a time.
    .bss
    .p2align 4
bixol_probe_fp:
    .space 36

    .macro bixol_probe_check_gpr reg, bit
    cmpq bixol_probe_patterns+8*\bit(%rip), \reg
    je 1f
    orl $1 << \bit, %edx
1:
    .endm

    # The x87 unit: the caller's control word, no exception pending that it unmasks, an
    # empty stack; then MXCSR's control bits.
    .macro bixol_probe_check_fp x87bit, mxcsrbit
    fnstenv bixol_probe_fp+8(%rip)
    fldcw bixol_probe_fp+8(%rip)  # fnstenv masked every exception
    movzwl bixol_probe_fp+8(%rip), %eax
    cmpw bixol_probe_x87_pattern(%rip), %ax
    jne 2f
    notl %eax
    andw bixol_probe_fp+12(%rip), %ax
    testl $0x3f, %eax
    jne 2f
    cmpw $0xffff, bixol_probe_fp+16(%rip)
    je 1f
2:
    orl $1 << \x87bit, %edx
1:
    stmxcsr bixol_probe_fp+8(%rip)
    movl bixol_probe_fp+8(%rip), %eax
    andl $~0x3f, %eax
    cmpl bixol_probe_mxcsr_pattern(%rip), %eax
    je 1f
    orl $1 << \mxcsrbit, %edx
1:
    .endm

    .macro bixol_probe_check_xmm reg, bit
    movdqa bixol_probe_patterns+16*\bit-64(%rip), %xmm0
    pcmpeqb \reg, %xmm0
    pmovmskb %xmm0, %eax
    cmpl $0xffff, %eax
    je 1f
    orl $1 << \bit, %edx
1:
    .endm

    # rbx, rbp, rsi, rdi, r12-r15 pushed, each named in the unwind data; and popped.
    .macro bixol_probe_push_saved
    .irp reg, %rbx, %rbp, %rsi, %rdi, %r12, %r13, %r14, %r15
    pushq \reg
    .seh_pushreg \reg
    .endr
    .endm

    .macro bixol_probe_pop_saved
    .irp reg, %r15, %r14, %r13, %r12, %rdi, %rsi, %rbp, %rbx
    popq \reg
    .endr
    .endm

    # xmm6-xmm15 stored at \at(%rsp) onwards, each named in the unwind data; and loaded.
    .macro bixol_probe_store_xmm at
    .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    movaps %xmm\n, \at+16*(\n-6)(%rsp)
    .seh_savexmm %xmm\n, \at+16*(\n-6)
    .endr
    .endm

    .macro bixol_probe_load_xmm at
    .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    movaps \at+16*(\n-6)(%rsp), %xmm\n
    .endr
    .endm

    .macro bixol_probe_overwrite
    movq $-1, %rbx
    movq $-1, %rbp
    movq $-1, %rsi
    movq $-1, %rdi
    movq $-1, %r12
    movq $-1, %r13
    movq $-1, %r14
    movq $-1, %r15
    pcmpeqd %xmm6, %xmm6
    pcmpeqd %xmm7, %xmm7
    pcmpeqd %xmm8, %xmm8
    pcmpeqd %xmm9, %xmm9
    pcmpeqd %xmm10, %xmm10
    pcmpeqd %xmm11, %xmm11
    pcmpeqd %xmm12, %xmm12
    pcmpeqd %xmm13, %xmm13
    pcmpeqd %xmm14, %xmm14
    pcmpeqd %xmm15, %xmm15
    ldmxcsr bixol_probe_callback_mxcsr(%rip)
    fldcw bixol_probe_callback_x87(%rip)
    # 1/0 with the exception masked: its flag stays set, and two values on the stack.
    fldz
    fld1
    fdiv %st(1), %st
    .endm

    # Frame: 32 bytes for the callee's home area, the PatternCall pointer at 32, the
    # caller's xmm6-xmm15 at 48-207.
    .text
    .p2align 4
    .globl bixol_probe_call
    .def bixol_probe_call; .scl 2; .type 32; .endef
    .seh_proc bixol_probe_call
bixol_probe_call:
    bixol_probe_push_saved
    subq $216, %rsp
    .seh_stackalloc 216
    bixol_probe_store_xmm 48
    .seh_endprologue
    movq %rcx, 32(%rsp)
    stmxcsr bixol_probe_fp(%rip)
    fnstcw bixol_probe_fp+4(%rip)
    ldmxcsr bixol_probe_mxcsr_pattern(%rip)
    fldcw bixol_probe_x87_pattern(%rip)
    movq bixol_probe_patterns+0(%rip), %rbx
    movq bixol_probe_patterns+8(%rip), %rbp
    movq bixol_probe_patterns+16(%rip), %rsi
    movq bixol_probe_patterns+24(%rip), %rdi
    movq bixol_probe_patterns+32(%rip), %r12
    movq bixol_probe_patterns+40(%rip), %r13
    movq bixol_probe_patterns+48(%rip), %r14
    movq bixol_probe_patterns+56(%rip), %r15
    movdqa bixol_probe_patterns+64(%rip), %xmm6
    movdqa bixol_probe_patterns+80(%rip), %xmm7
    movdqa bixol_probe_patterns+96(%rip), %xmm8
    movdqa bixol_probe_patterns+112(%rip), %xmm9
    movdqa bixol_probe_patterns+128(%rip), %xmm10
    movdqa bixol_probe_patterns+144(%rip), %xmm11
    movdqa bixol_probe_patterns+160(%rip), %xmm12
    movdqa bixol_probe_patterns+176(%rip), %xmm13
    movdqa bixol_probe_patterns+192(%rip), %xmm14
    movdqa bixol_probe_patterns+208(%rip), %xmm15
    movq (%rcx), %rax
    movq 16(%rcx), %rdx
    movq 24(%rcx), %r8
    movq 32(%rcx), %r9
    movq 8(%rcx), %rcx
    callq *%rax
    movq 32(%rsp), %rcx
    movl %eax, 40(%rcx)
    xorl %edx, %edx
    bixol_probe_check_gpr %rbx, 0
    bixol_probe_check_gpr %rbp, 1
    bixol_probe_check_gpr %rsi, 2
    bixol_probe_check_gpr %rdi, 3
    bixol_probe_check_gpr %r12, 4
    bixol_probe_check_gpr %r13, 5
    bixol_probe_check_gpr %r14, 6
    bixol_probe_check_gpr %r15, 7
    bixol_probe_check_xmm %xmm6, 8
    bixol_probe_check_xmm %xmm7, 9
    bixol_probe_check_xmm %xmm8, 10
    bixol_probe_check_xmm %xmm9, 11
    bixol_probe_check_xmm %xmm10, 12
    bixol_probe_check_xmm %xmm11, 13
    bixol_probe_check_xmm %xmm12, 14
    bixol_probe_check_xmm %xmm13, 15
    bixol_probe_check_xmm %xmm14, 16
    bixol_probe_check_xmm %xmm15, 17
    bixol_probe_check_fp 18, 19
    movl %edx, 44(%rcx)
    # Whatever a callee left, its own caller gets back an empty x87 unit and its control.
    fninit
    fldcw bixol_probe_fp+4(%rip)
    ldmxcsr bixol_probe_fp(%rip)
    bixol_probe_load_xmm 48
    addq $216, %rsp
    bixol_probe_pop_saved
    ret
    .seh_endproc

    .p2align 4
    .globl bixol_probe_clobber
    .def bixol_probe_clobber; .scl 2; .type 32; .endef
bixol_probe_clobber:
    bixol_probe_overwrite
    movl $42, %eax
    ret

    # Saves as compiled code does: pushes and aligned stores, each in the unwind data.
    .p2align 4
    .globl bixol_probe_fault_saving
    .def bixol_probe_fault_saving; .scl 2; .type 32; .endef
    .globl bixol_probe_fault_savingW
    .def bixol_probe_fault_savingW; .scl 2; .type 32; .endef
    .seh_proc bixol_probe_fault_saving
bixol_probe_fault_saving:
bixol_probe_fault_savingW:
    bixol_probe_push_saved
    subq $168, %rsp
    .seh_stackalloc 168
    bixol_probe_store_xmm 0
    .seh_endprologue
    incl bixol_probe_callback_runs(%rip)
    bixol_probe_overwrite
    xorl %eax, %eax
    movl (%rax), %eax
    bixol_probe_load_xmm 0
    addq $168, %rsp
    bixol_probe_pop_saved
    ret
    .seh_endproc

    # Saves the same registers into a frame whose unwind data names its size only.
    .p2align 4
    .globl bixol_probe_fault_unlisted
    .def bixol_probe_fault_unlisted; .scl 2; .type 32; .endef
    .globl bixol_probe_fault_unlistedW
    .def bixol_probe_fault_unlistedW; .scl 2; .type 32; .endef
    .seh_proc bixol_probe_fault_unlisted
bixol_probe_fault_unlisted:
bixol_probe_fault_unlistedW:
    subq $232, %rsp
    .seh_stackalloc 232
    .seh_endprologue
    movaps %xmm6, 0(%rsp)
    movaps %xmm7, 16(%rsp)
    movaps %xmm8, 32(%rsp)
    movaps %xmm9, 48(%rsp)
    movaps %xmm10, 64(%rsp)
    movaps %xmm11, 80(%rsp)
    movaps %xmm12, 96(%rsp)
    movaps %xmm13, 112(%rsp)
    movaps %xmm14, 128(%rsp)
    movaps %xmm15, 144(%rsp)
    movq %rbx, 160(%rsp)
    movq %rbp, 168(%rsp)
    movq %rsi, 176(%rsp)
    movq %rdi, 184(%rsp)
    movq %r12, 192(%rsp)
    movq %r13, 200(%rsp)
    movq %r14, 208(%rsp)
    movq %r15, 216(%rsp)
    incl bixol_probe_callback_runs(%rip)
    bixol_probe_overwrite
    xorl %eax, %eax
    movl (%rax), %eax
    bixol_probe_load_xmm 0
    movq 160(%rsp), %rbx
    movq 168(%rsp), %rbp
    movq 176(%rsp), %rsi
    movq 184(%rsp), %rdi
    movq 192(%rsp), %r12
    movq 200(%rsp), %r13
    movq 208(%rsp), %r14
    movq 216(%rsp), %r15
    addq $232, %rsp
    ret
    .seh_endproc
)");

#elif defined(__i386__)

extern "C" {
// The i686 probe pushes ebp, ebx, esi and edi, overwrites them and reads address 0; its ret $8
// pops the two stdcall arguments. Every register holds a pattern during the call, so
// bixol_probe_call keeps esp in a static slot and reloads it afterwards, finding its frame whether
// or not the callee popped its arguments.
int WINAPI bixol_probe_fault_saving(char*, int);
int WINAPI bixol_probe_fault_savingW(wchar_t*, int);

// Counts the first-pass calls to bixol_probe_own_handler; the check expects one for each
// own-record callback.
int bixol_probe_own_handler_runs = 0;

// Resumes the callback past its read of address 0. Not __stdcall: the system calls
// record handlers as cdecl functions.
void bixol_probe_own_resume();
// The own-record probe pushes this handler and the old fs:0 head, links that stack record in, and
// reads address 0. Unwinding passes are passed on, so only the dispatch is counted. Execution
// resumes at bixol_probe_own_resume with the rest of the faulting context, esp still on the
// record; the resume code puts the old head back into fs:0, drops the handler slot, counts the run
// and returns 1, so the plug-in sees a callback that returned.
EXCEPTION_DISPOSITION bixol_probe_own_handler(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    ++bixol_probe_own_handler_runs;
    // Eip is 32 bits wide, so the code address is narrowed to a DWORD; every other field of the
    // context stays as the fault left it.
    context->Eip = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(&bixol_probe_own_resume));
    return ExceptionContinueExecution;
}
}

namespace bixol::test {
// No unwind data restores registers on i686; a callback that pushes them (and would
// pop them on return) is as well behaved as one can be.
std::span<const FaultingCallback> FaultingCallbacks() {
    // One entry only: on i686 no unwind data puts registers back, so the probe that saves them on
    // its stack is the only kind listed.
    static constexpr FaultingCallback Callbacks[] = {
        {"saves on its stack", &bixol_probe_fault_saving, &bixol_probe_fault_savingW},
    };
    return Callbacks;
}
}  // namespace bixol::test

// The patterns: ebx, esi, edi, ebp.
asm(R"(
    .section .rdata, "dr"
    .p2align 2
_bixol_probe_patterns:
    .long 0x5eed0111, 0x5eed0222, 0x5eed0333, 0x5eed0444
    # The floating-point control words, as on x86_64.
_bixol_probe_mxcsr_pattern:
    .long 0x3f80
_bixol_probe_x87_pattern:
    .word 0x027b
_bixol_probe_callback_mxcsr:
    .long 0x7fc0
_bixol_probe_callback_x87:
    .word 0x0c7f

    # Where bixol_probe_call finds its frame again (one call at a time): every register
    # it could use for that holds a pattern, and callees differ in who pops the
    # arguments. Then its caller's MXCSR (0) and x87 control word (4), and the x87
    # environment it reads back (8-35).
    .bss
    .p2align 2
_bixol_probe_frame:
    .space 4
_bixol_probe_fp:
    .space 36

    .macro bixol_probe_check reg, bit
    cmpl _bixol_probe_patterns+4*\bit, \reg
    je 1f
    orl $1 << \bit, %edx
1:
    .endm

    .macro bixol_probe_check_fp x87bit, mxcsrbit
    fnstenv _bixol_probe_fp+8
    fldcw _bixol_probe_fp+8  # fnstenv masked every exception
    movzwl _bixol_probe_fp+8, %eax
    cmpw _bixol_probe_x87_pattern, %ax
    jne 2f
    notl %eax
    andw _bixol_probe_fp+12, %ax
    testl $0x3f, %eax
    jne 2f
    cmpw $0xffff, _bixol_probe_fp+16
    je 1f
2:
    orl $1 << \x87bit, %edx
1:
    cmpb $0, _bixol_probe_has_sse
    je 1f
    stmxcsr _bixol_probe_fp+8
    movl _bixol_probe_fp+8, %eax
    andl $~0x3f, %eax
    cmpl _bixol_probe_mxcsr_pattern, %eax
    je 1f
    orl $1 << \mxcsrbit, %edx
1:
    .endm

    .macro bixol_probe_overwrite
    movl $-1, %ebx
    movl $-1, %esi
    movl $-1, %edi
    movl $-1, %ebp
    cmpb $0, _bixol_probe_has_sse
    je 1f
    ldmxcsr _bixol_probe_callback_mxcsr
1:
    fldcw _bixol_probe_callback_x87
    fldz
    fld1
    fdiv %st(1), %st
    .endm

    .text
    .p2align 4
    .globl _bixol_probe_call
    .def _bixol_probe_call; .scl 2; .type 32; .endef
_bixol_probe_call:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    pushl %eax
    movl %esp, _bixol_probe_frame
    fnstcw _bixol_probe_fp+4
    fldcw _bixol_probe_x87_pattern
    cmpb $0, _bixol_probe_has_sse
    je 1f
    stmxcsr _bixol_probe_fp
    ldmxcsr _bixol_probe_mxcsr_pattern
1:
    pushl 16(%eax)
    pushl 12(%eax)
    pushl 8(%eax)
    pushl 4(%eax)
    movl (%eax), %eax
    movl _bixol_probe_patterns, %ebx
    movl _bixol_probe_patterns+4, %esi
    movl _bixol_probe_patterns+8, %edi
    movl _bixol_probe_patterns+12, %ebp
    call *%eax
    movl _bixol_probe_frame, %esp
    movl (%esp), %ecx
    movl %eax, 20(%ecx)
    xorl %edx, %edx
    bixol_probe_check %ebx, 0
    bixol_probe_check %esi, 1
    bixol_probe_check %edi, 2
    bixol_probe_check %ebp, 3
    bixol_probe_check_fp 4, 5
    movl %edx, 24(%ecx)
    fninit
    fldcw _bixol_probe_fp+4
    cmpb $0, _bixol_probe_has_sse
    je 1f
    ldmxcsr _bixol_probe_fp
1:
    addl $4, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .p2align 4
    .globl _bixol_probe_clobber@16
    .def _bixol_probe_clobber@16; .scl 2; .type 32; .endef
_bixol_probe_clobber@16:
    bixol_probe_overwrite
    movl $42, %eax
    ret $16

    .p2align 4
    .globl _bixol_probe_fault_saving@8
    .def _bixol_probe_fault_saving@8; .scl 2; .type 32; .endef
    .globl _bixol_probe_fault_savingW@8
    .def _bixol_probe_fault_savingW@8; .scl 2; .type 32; .endef
_bixol_probe_fault_saving@8:
_bixol_probe_fault_savingW@8:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    incl _bixol_probe_callback_runs
    bixol_probe_overwrite
    xorl %eax, %eax
    movl (%eax), %eax
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret $8

    .p2align 4
    .globl _bixol_probe_own_record@8
    .def _bixol_probe_own_record@8; .scl 2; .type 32; .endef
    .globl _bixol_probe_own_recordW@8
    .def _bixol_probe_own_recordW@8; .scl 2; .type 32; .endef
_bixol_probe_own_record@8:
_bixol_probe_own_recordW@8:
    pushl $_bixol_probe_own_handler
    pushl %fs:0
    movl %esp, %fs:0
    xorl %eax, %eax
    movl (%eax), %eax
    .globl _bixol_probe_own_resume
    .def _bixol_probe_own_resume; .scl 2; .type 32; .endef
_bixol_probe_own_resume:
    popl %ecx
    movl %ecx, %fs:0
    addl $4, %esp
    incl _bixol_probe_callback_runs
    movl $1, %eax
    ret $8
)");

#else
#error "the callback probes are written for x86_64 and i686 only"
#endif
