; A binary-load file whose records are spelled out in the source: $FFFF, the
; code block, $FFFF again, a data block, and RUNAD with INITAD in one block.

COLBK   = $D01A         ; background colour register

        .export start, setup, table
        .import __CODE_LOAD__, __CODE_SIZE__, __DATA_LOAD__, __DATA_SIZE__

        .segment "HEAD1"
        .word   $FFFF
        .word   __CODE_LOAD__, __CODE_LOAD__ + __CODE_SIZE__ - 1

        .code
setup:  ldx     #0
        stx     COLBK
        rts
start:  ldx     #0
@loop:  lda     table,x
        sta     COLBK
        inx
        cpx     #8
        bne     @loop
        ldx     #0
        beq     @loop

        .segment "HEAD2"
        .word   $FFFF
        .word   __DATA_LOAD__, __DATA_LOAD__ + __DATA_SIZE__ - 1

        .segment "DATA"
table:  .byte   $10, $22, $34, $46, $58, $6A, $7C, $8E

        .segment "VECHEAD"
        .word   $02E0, $02E3

        .segment "VECTORS"
        .word   start           ; RUNAD
        .word   setup           ; INITAD
