// The Size column's text: bytes below 1 KiB, kilobytes with three decimals below 10 KiB, whole
// kilobytes below 1 MiB, megabytes with three decimals below 10 MiB, whole megabytes from there
// on, however large the file. The boundaries compare the whole 64-bit count.
#pragma once

#include <QString>
#include <cstdint>

namespace quillet::ui {

QString FormatFileSize(uint64_t bytes);

}  // namespace quillet::ui
