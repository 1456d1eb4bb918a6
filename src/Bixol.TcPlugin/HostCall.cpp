// The guard around calls into the host. The compiler has no structured-exception
// frames of its own here (catch (...) never sees a fault), so the guard is written
// out: an exception handler in the unwind data on x86_64, a registration record on
// the thread's handler chain on i686. Both stay on the stack of the one call, so
// exceptions the host raises and handles inside its callback never reach us.

#include "HostCall.h"

// Where a fault comes back to: the guard's own frame, which then answers 0. The
// i686 form is called with our registration record; the x86_64 one is the target
// of an unwind and takes nothing.
extern "C" [[noreturn]] void bixol_guard_resume(void* registration);

#if defined(__x86_64__)

// Every register the caller keeps is saved here and put back on the way out, after a
// fault too: the unwind restores only what the callback's unwind data describes, and a
// callback written by hand may store registers without saying so. The floating-point
// control state is saved too and put back on the fault path only: no unwind restores
// it, and a callback that returns has kept it by the calling convention.
asm(R"(
    .text
    .p2align 4
    .globl bixol_guarded_call
    .def bixol_guarded_call; .scl 2; .type 32; .endef
    .seh_proc bixol_guarded_call
bixol_guarded_call:
    .seh_handler bixol_guard_handler, @except
    .irp reg, %rbx, %rbp, %rsi, %rdi, %r12, %r13, %r14, %r15
    pushq \reg
    .seh_pushreg \reg
    .endr
    # The callee's home area, then xmm6-xmm15 at 32-191, MXCSR at 192 and the x87
    # control word at 196. Each store and its unwind entry share one offset.
    subq $200, %rsp
    .seh_stackalloc 200
    .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    movaps %xmm\n, 32+16*(\n-6)(%rsp)
    .seh_savexmm %xmm\n, 32+16*(\n-6)
    .endr
    .seh_endprologue
    stmxcsr 192(%rsp)
    fnstcw 196(%rsp)
    movq %r9, %rbx
    movq %rcx, %rax
    movq %rdx, %rcx
    movl %r8d, %edx
    callq *%rax
    # Not the epilogue right after the call: the unwinder would take the callback's
    # return address for a frame already on its way out and skip our handler.
    movl %eax, (%rbx)
    movl $1, %eax
.Lbixol_guard_leave:
    .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    movaps 32+16*(\n-6)(%rsp), %xmm\n
    .endr
    addq $200, %rsp
    .irp reg, %r15, %r14, %r13, %r12, %rdi, %rsi, %rbp, %rbx
    popq \reg
    .endr
    ret
    .globl bixol_guard_resume
bixol_guard_resume:
    ldmxcsr 192(%rsp)
    # The x87 unit comes back empty and without pending exceptions, as a call leaves
    # it, before the caller's control word can unmask one the callback left.
    fninit
    fldcw 196(%rsp)
    xorl %eax, %eax
    jmp .Lbixol_guard_leave
    .seh_endproc
)");

extern "C" EXCEPTION_DISPOSITION bixol_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                                     DISPATCHER_CONTEXT* dispatch) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    // Unwinds the callback's frames (their handlers see the unwind) and goes on at the
    // resume label with our frame's registers as they were at the call. Does not return.
    RtlUnwindEx(frame, reinterpret_cast<void*>(&bixol_guard_resume), record, nullptr, dispatch->ContextRecord,
                dispatch->HistoryTable);
    return ExceptionContinueSearch;
}

#elif defined(__i386__)

// Whether the processor has MXCSR to keep: SSE. Read once, when the module loads.
extern "C" const bool bixol_guard_has_sse = IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != 0;

// The registration record {previous, handler} sits 20 bytes below the saved frame
// pointer, the caller's x87 control word 24 bytes below and its MXCSR 28; the resume
// stub finds the frame again from the record's address.
asm(R"(
    .text
    .p2align 4
    .globl _bixol_guarded_call
    .def _bixol_guarded_call; .scl 2; .type 32; .endef
_bixol_guarded_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl $_bixol_guard_handler
    pushl %fs:0
    movl %esp, %fs:0
    subl $8, %esp
    fnstcw -24(%ebp)
    cmpb $0, _bixol_guard_has_sse
    je 1f
    stmxcsr -28(%ebp)
1:
    # The host may expect the aligned stack its own compiler keeps.
    andl $-16, %esp
    subl $8, %esp
    pushl 16(%ebp)
    pushl 12(%ebp)
    call *8(%ebp)
    movl 20(%ebp), %ecx
    movl %eax, (%ecx)
    movl $1, %eax
.Lbixol_guard_leave:
    # Taken from the frame pointer, so a callback that pops the wrong byte count
    # cannot throw off the unlinking.
    leal -20(%ebp), %esp
    popl %ecx
    movl %ecx, %fs:0
    addl $4, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .globl _bixol_guard_resume
    .def _bixol_guard_resume; .scl 2; .type 32; .endef
_bixol_guard_resume:
    movl 4(%esp), %ecx
    leal 20(%ecx), %ebp
    # As on x86_64: the x87 unit empty, then the caller's control state.
    fninit
    fldcw -24(%ebp)
    cmpb $0, _bixol_guard_has_sse
    je 1f
    ldmxcsr -28(%ebp)
1:
    xorl %eax, %eax
    jmp .Lbixol_guard_leave
)");

extern "C" EXCEPTION_DISPOSITION bixol_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    // Calls and unlinks the handlers of every record the callback left above ours.
    RtlUnwind(frame, nullptr, record, nullptr);
    // Never return from here: the dispatcher's frames below the callback's are dropped.
    bixol_guard_resume(frame);
}

#else
#error "the host-call guard is written for x86_64 and i686 only"
#endif
