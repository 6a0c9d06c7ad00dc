#pragma once

// Makes libxml2 read and write every Shift_JIS label (Shift_JIS, Windows-31J, CP932,
// MS_Kanji, …) with the Windows table, the one the text tree reads them with; libxml2's own
// converter for Shift_JIS knows neither ①, ㈱ nor the NEC and IBM extensions. Call once,
// before the first parse.
void register_windows_932_encoding();
