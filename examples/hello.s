# Writes a greeting to port 0xe9, which emulators show as a console, and returns its length.
#
#   kel hello.s -o hello.o
#   lld-link /entry:start /subsystem:console /safeseh:no hello.o

        .set    console_port, 0xe9

        .section .rdata,"dr"
greeting:
        .asciz  "Hello, world!\n"

        .text

# int put_string(const char* text)
put_string:
        pushl   %esi
        movl    8(%esp), %esi
        xorl    %ecx, %ecx
1:      lodsb
        testb   %al, %al
        jz      2f
        outb    %al, $console_port
        incl    %ecx
        jmp     1b
2:      movl    %ecx, %eax
        popl    %esi
        ret

        .globl  _start
        .def    _start; .scl 2; .type 32; .endef
_start:
        pushl   $greeting
        call    put_string
        addl    $4, %esp
        ret
