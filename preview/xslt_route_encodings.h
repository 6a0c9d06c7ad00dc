#pragma once

// Makes libxml2 read and write every Shift_JIS label (Shift_JIS, Windows-31J, CP932,
// MS_Kanji, …) with the Windows table, the one the text tree reads them with; libxml2's own
// converter for Shift_JIS knows neither ①, ㈱ nor the NEC and IBM extensions. EUC-JP gets the
// text tree's converter too where libxml2 has none of its own. Call once, before the first
// parse.
void register_code_page_encodings();
