/* Gathers the variables of the product, so that sandbox.cpp can put them back after each run, and
   takes their constructors from the start-up code, so that it can call them before each run. */
SECTIONS {
  .product_state : ALIGN(8) {
    product_constructors_begin = .;
    KEEP(*libassembler*.a:*(.init_array))
    KEEP(*libqiv.a:*(.init_array))
    KEEP(*libzemutil.a:*(.init_array))
    product_constructors_end = .;

    product_state_begin = .;
    *libassembler*.a:*(.data .data._Z* .bss .bss.*)
    *libqiv.a:*(.data .data._Z* .bss .bss.*)
    *libzemutil.a:*(.data .data._Z* .bss .bss.*)
    . = ALIGN(8);
    product_state_end = .;
  }
} INSERT AFTER .data;
