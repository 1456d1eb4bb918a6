; Sets the screen colours while loading, then writes a line of text straight
; into screen memory and waits.

SAVMSC  = $58           ; address of screen memory
COLOR1  = $02C5         ; text luminance
COLOR2  = $02C6         ; background colour

        .export start, setback, setfore, message

        .segment "SETBACK"
setback:
        lda     #$94    ; blue
        sta     COLOR2
        rts

        .segment "SETFORE"
setfore:
        lda     #$0E    ; nearly white
        sta     COLOR1
        rts

        .code
start:  ldy     #0
@copy:  lda     message,y
        beq     @wait
        sta     (SAVMSC),y
        iny
        bne     @copy
@wait:  jmp     @wait

        .rodata
; Internal screen codes: "BIXOL" then a zero that ends the copy.
message:
        .byte   $22, $29, $38, $2F, $2C, 0
