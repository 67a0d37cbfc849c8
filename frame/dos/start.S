// The start of the DOS programs and their two interrupt handlers, in 16-bit code.
// The C++ code is built with -m16: 32-bit operands and addresses with prefixes, in one segment
// with CS = DS = ES = SS, so the high word of ESP must be 0.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        cli
        mov     %ax, %ss
        movl    $0xFFFE, %esp
        sti
        cld
        // DOS does not clear the uninitialised data.
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        mov     $__init_array_start, %si
1:      cmp     $__init_array_end, %si
        jae     2f
        push    %si
        calll   *(%si)
        pop     %si
        add     $4, %si
        jmp     1b
2:      pushl   $0                      // argv: the command tail is read from the PSP
        pushl   $0                      // argc
        calll   _Z4mainiPPc             // main, an ordinary function when freestanding
        mov     $0x4C00, %ax
        int     $0x21

        .text
// Interrupt 23h, Ctrl-C or Ctrl-Break: DOS raises it during one of its calls, on the program's
// own stack, and any DOS call may be made from here. The run ends in DosInterrupted. Another
// one during that end, in one of the end's own calls, is let pass: the call goes on.
        .globl  DosCtrlCHandler
DosCtrlCHandler:
        cmpb    $0, %cs:DosEnding
        jne     1f
        movb    $1, %cs:DosEnding
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        movzwl  %sp, %esp
        cld
        calll   DosInterrupted
1:      iret

// Interrupt 24h, a critical (device) error: never ask the user. The device error code (DI's
// low byte) is kept for the failing call's code, and the answer is "fail" (AL = 3), so that the
// call returns at once with error 83.
        .globl  DosCriticalHandler
DosCriticalHandler:
        mov     %di, %cs:DosDeviceError
        mov     $3, %al
        iret

        .bss
DosEnding:
        .byte   0
