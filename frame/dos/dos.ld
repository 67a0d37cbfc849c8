/* One 64 KiB segment, as a tiny-model MZ .EXE: a 32-byte header, then the image, which DOS
   loads behind the PSP. CS = SS = FFF0h relative to the load segment is the PSP's segment, so
   the image runs at offset 100h like a .COM, and the header's minimum memory asks DOS for the
   whole segment (the uninitialised data and the stack above the image). */
ENTRY(_start)
DosPsp = 0;
SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                              /* "MZ" */
    SHORT(__file_size % 512)                   /* bytes in the last page */
    SHORT((__file_size + 511) / 512)           /* pages */
    SHORT(0)                                   /* relocations */
    SHORT(2)                                   /* header paragraphs */
    SHORT(__min_paragraphs)                    /* memory needed beyond the image */
    SHORT(0xFFFF)                              /* memory wanted */
    SHORT(0xFFF0)                              /* SS */
    SHORT(0xFFFE)                              /* SP */
    SHORT(0)                                   /* checksum */
    SHORT(0x0100)                              /* IP */
    SHORT(0xFFF0)                              /* CS */
    SHORT(0x001C)                              /* relocation table */
    SHORT(0)                                   /* overlay */
    LONG(0)                                    /* to the 32 bytes of 2 paragraphs */
  }
  .text 0x100 : AT(0x20)
  {
    KEEP(*(.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array :
  {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    __bss_end = .;
  }
  __file_size = 0x20 + (__image_end - 0x100);
  __min_paragraphs = (0x10000 - __image_end + 15) / 16;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) }
}
/* The stack grows down from FFFEh to the end of the data: keep 6 KiB for it. */
ASSERT(__bss_end <= 0xE800, "the program, its data and its stack do not fit one 64 KiB segment")
