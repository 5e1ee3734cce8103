/* Gathers the variables of the product, so that sandbox.cpp can put them back after each run. */
SECTIONS {
  .product_state : ALIGN(8) {
    product_state_begin = .;
    *libassembler.a:*(.data .data.rel .data.rel.local .bss .bss.* .data._Z*)
    *libqiv.a:*(.data .data.rel .data.rel.local .bss .bss.* .data._Z*)
    *libzemutil.a:*(.data .data.rel .data.rel.local .bss .bss.* .data._Z*)
    *main.cpp.o(.data .bss .bss.* .data._Z*)
    . = ALIGN(8);
    product_state_end = .;
  }
} INSERT AFTER .data;
