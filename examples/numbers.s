# The numbers that sum.c adds up, and the function that it calls, in Intel syntax:
#
#   kel -msyntax=intel -mnaked-reg numbers.s -o numbers.o
#
# Bit 0 of @feat.00 says that the object has no exception handlers that a linker must know of, so
# that a linker that checks them (lld-link without /safeseh:no) accepts it. A compiler writes it.

        .set    @feat.00, 1

        .section .rdata,"dr"
        .globl  _numbers, _count
_numbers:
        .long   1, 2, 3, 4, 5, 6, 7, 8, 9, 10
_count:
        .long   (_count - _numbers) / 4

        .text
        .globl  _twice
        .def    _twice; .scl 2; .type 32; .endef
# int twice(int number)
_twice:
        mov     eax, [esp + 4]
        add     eax, eax
        ret
