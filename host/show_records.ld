/* show_records.ld: the show's program-wide records (the data and zero-filled
   sections of its libraries) gathered between start and end symbols, so that
   a seek can bring them back to their load state in-process. */
SECTIONS
{
  .afterglow_show_data : ALIGN(64)
  {
    __afterglow_show_data_start = .;
    *libafterglow_app.a:*(.data .data.*)
    *libafterglow_act1.a:*(.data .data.*)
    *libafterglow_act2.a:*(.data .data.*)
    *libafterglow_audio.a:*(.data .data.*)
    *libafterglow_video.a:*(.data .data.*)
    *libafterglow_platform.a:*(.data .data.*)
    __afterglow_show_data_end = .;
  }
}
INSERT AFTER .data;
SECTIONS
{
  .afterglow_show_bss (NOLOAD) : ALIGN(64)
  {
    __afterglow_show_bss_start = .;
    *libafterglow_app.a:*(.bss .bss.* COMMON)
    *libafterglow_act1.a:*(.bss .bss.* COMMON)
    *libafterglow_act2.a:*(.bss .bss.* COMMON)
    *libafterglow_audio.a:*(.bss .bss.* COMMON)
    *libafterglow_video.a:*(.bss .bss.* COMMON)
    *libafterglow_platform.a:*(.bss .bss.* COMMON)
    __afterglow_show_bss_end = .;
  }
}
INSERT AFTER .bss;
