#pragma once

// Teaches the XML library the encodings "gb2312", "GBK" and "GB18030" with
// this program's own tables, so that reading and writing config.xml needs no
// converter of the system's (none exists on Windows). Reading takes each of
// them as GB18030; writing gives each set's own bytes, and the library writes
// a character the set lacks as a character reference. Safe to call more than
// once; call it before the first document is parsed or saved.
namespace xmlencodings {

void registerChineseEncodings();

} // namespace xmlencodings
