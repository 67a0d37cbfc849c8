; Runs a program with one DOS event injected: on the NTH call of INT 21h function FUNC (for the
; handle HANDLE, or any with 0FFFFh), it raises INT 23h (KIND=23: Ctrl-C) or INT 24h (KIND=24:
; a critical error with device error code CODE; when the handler answers "fail", the call fails
; with error 83 without reaching DOS), or the call fails with DOS error CODE (KIND=21), as a
; redirector's refusal does. Ends with the program's exit code, or 254 when the
; program's INT 23h or 24h vector, at its end, is not what it was at its start.
;   nasm -f bin -DFUNC=3Fh -DNTH=1 -DHANDLE=0FFFFh -DKIND=23 -DCODE=0 fault.asm -o F.COM
;   F PROGRAM.EXE ARGUMENTS
; With -DCAPTURE=H -DLOG='NAME', what the program's writes to handle H hand to DOS is kept, and
; "<23>" where INT 23h is raised, and written to the file NAME at the end: what a device got.
; With -DAGAIN, the event comes again at every later such call.
; With -DANSWER=H, the reads of handle H are answered here, one line of 3 bytes a read, from the
; lines 1, 2 and 3, then the end: a device that gives lines (DOSBox's NUL gives NUL bytes).
        org     100h

%ifdef CAPTURE
LOG_SIZE        equ 8192
%else
LOG_SIZE        equ 0
%endif

; Jumps to .moved unless interrupt vector %1 is the one saved at %2.
%macro same_vector 2
        mov     ax, 3500h | %1
        pushf
        call    far [cs:old21]
        cmp     bx, [cs:%2]
        jne     .moved
        mov     ax, es
        cmp     ax, [cs:%2 + 2]
        jne     .moved
%endmacro

start:
        mov     sp, stack_top
        mov     ah, 4Ah                 ; keep only this program's memory, for the child
        mov     bx, (program_end - start + 100h + 15) / 16
        int     21h
        ; The first word of the command tail names the program; the rest is its tail.
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
        mov     di, program_name
.skip:  jcxz    .named
        cmp     byte [si], ' '
        ja      .name
        inc     si
        dec     cx
        jmp     .skip
.name:  jcxz    .named
        lodsb
        dec     cx
        cmp     al, ' '
        jbe     .named
        stosb
        jmp     .name
.named: mov     byte [di], 0
        mov     di, child_tail + 1
        mov     [child_tail], cl
        rep movsb
        mov     byte [di], 0Dh
        ; The vectors as they are now, and the hook in front of DOS.
        mov     ax, 3523h
        int     21h
        mov     [vector23], bx
        mov     [vector23 + 2], es
        mov     ax, 3524h
        int     21h
        mov     [vector24], bx
        mov     [vector24 + 2], es
        mov     ax, 3521h
        int     21h
        mov     [old21], bx
        mov     [old21 + 2], es
        mov     ax, 2521h
        mov     dx, hook
        int     21h
        mov     [block_tail + 2], cs
        mov     [block_fcb1 + 2], cs
        mov     [block_fcb2 + 2], cs
        mov     [saved_sp], sp
        push    cs
        pop     es
        mov     dx, program_name
        mov     bx, block
        mov     ax, 4B00h
        int     21h
        cli
        mov     ax, cs
        mov     ss, ax
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, ax
        mov     es, ax
        jnc     .ran
        mov     byte [result], 253      ; the program could not be started
        jmp     .done
.ran:   mov     ah, 4Dh
        int     21h
        mov     [result], al
        cmp     byte [vectors_moved], 0
        je      .done
        mov     byte [result], 254
.done:  push    ds
        lds     dx, [old21]
        mov     ax, 2521h
        int     21h
        pop     ds
%ifdef CAPTURE
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, log_name
        int     21h
        jc      .exit
        mov     bx, ax
        mov     ah, 40h
        mov     cx, [log_used]
        mov     dx, log
        int     21h
        mov     ah, 3Eh
        int     21h
.exit:
%endif
        mov     ah, 4Ch
        mov     al, [result]
        int     21h

hook:
        cmp     ah, 4Ch                 ; the program's end: its vectors must be back
        jne     .count
        push    ax
        push    bx
        push    es
        same_vector 23h, vector23
        same_vector 24h, vector24
        jmp     .same
.moved: mov     byte [cs:vectors_moved], 1
.same:  pop     es
        pop     bx
        pop     ax
        jmp     far [cs:old21]
.count: cmp     ah, FUNC
        jne     .chain
%if HANDLE <> 0FFFFh
        cmp     bx, HANDLE
        jne     .chain
%endif
        inc     word [cs:calls]
        cmp     word [cs:calls], NTH
%ifdef AGAIN
        jb      .chain                  ; the NTH call and every one after it
%else
        jne     .chain
%endif
%if KIND = 23
%ifdef CAPTURE
        push    ds
        push    dx
        push    cx
        push    cs
        pop     ds
        mov     dx, mark
        mov     cx, 4
        call    capture
        pop     cx
        pop     dx
        pop     ds
%endif
        int     23h                     ; the program's handler ends it
        jmp     .chain
%elif KIND = 24
        push    ax
        push    di
        mov     di, CODE
        mov     ax, 0102h               ; a write on drive C:, fail allowed
        int     24h
        cmp     al, 3
        pop     di
        pop     ax
        jne     .chain
        mov     ax, 83
        jmp     .fail
%else
        mov     ax, CODE                ; DOS's refusal, without asking anyone
        jmp     .fail
%endif
.fail:  push    bp
        mov     bp, sp
        or      word [bp + 6], 1        ; carry set in the caller's flags
        pop     bp
        iret
.chain:
%ifdef ANSWER
        cmp     ah, 3Fh
        jne     .asked
        cmp     bx, ANSWER
        jne     .asked
        push    cx
        push    si
        push    di
        push    es
        push    ds
        push    ds
        pop     es
        push    cs
        pop     ds
        mov     ax, answer_end - answer
        sub     ax, [answer_at]
        cmp     ax, 3
        jbe     .line
        mov     ax, 3
.line:  cmp     cx, ax
        jae     .room
        mov     ax, cx
.room:  mov     cx, ax
        mov     si, answer
        add     si, [answer_at]
        add     [answer_at], ax
        mov     di, dx
        cld
        rep movsb
        pop     ds
        pop     es
        pop     di
        pop     si
        pop     cx
        push    bp
        mov     bp, sp
        and     word [bp + 6], 0FFFEh   ; carry clear: AX bytes read
        pop     bp
        iret
.asked:
%endif
%ifdef CAPTURE
        cmp     ah, 40h
        jne     .pass
        cmp     bx, CAPTURE
        jne     .pass
        call    capture
.pass:
%endif
        jmp     far [cs:old21]

%ifdef CAPTURE
; Keeps the CX bytes at DS:DX behind those kept before, as far as the room goes.
capture:
        push    ax
        push    cx
        push    si
        push    di
        push    es
        push    cs
        pop     es
        mov     di, [cs:log_used]
        mov     ax, LOG_SIZE
        sub     ax, di
        cmp     cx, ax
        jbe     .fits
        mov     cx, ax
.fits:  mov     si, dx
        add     di, log
        cld
        rep movsb
        sub     di, log
        mov     [cs:log_used], di
        pop     es
        pop     di
        pop     si
        pop     cx
        pop     ax
        ret

mark:           db "<23>"
log_name:       db LOG, 0
log_used:       dw 0
%endif

%ifdef ANSWER
answer:         db "1", 13, 10, "2", 13, 10, "3", 13, 10
answer_end:
answer_at:      dw 0
%endif
old21:          dd 0
vector23:       dd 0
vector24:       dd 0
calls:          dw 0
vectors_moved:  db 0
result:         db 0
saved_sp:       dw 0
block:          dw 0                    ; the environment: this program's
block_tail:     dw child_tail, 0
block_fcb1:     dw fcb, 0
block_fcb2:     dw fcb, 0
fcb:            times 37 db 0
program_name:   times 80 db 0
child_tail:     times 130 db 0
                times 256 db 0
stack_top:
log:                                    ; the capture, beyond the file's image
program_end     equ log + LOG_SIZE
