#pragma once
// Numbers written as text for another program, a file or the page: always
// with a "." before the fraction and no grouping, whatever the user's locale
// says. GTK's start sets the process's locale from the environment, so
// printf's "%f" writes "0,500" for a German user, which FFmpeg, yt-dlp and
// the worker read as something else or refuse.

#include <string>

namespace wq {

// `places` digits after the point, rounded: fixed_decimal(570, 3) is "570.000".
std::string fixed_decimal(double value, int places);

// The shortest text that reads back as the same number: 90.0 is "90", 0.1 is
// "0.1".
std::string shortest_decimal(double value);

}  // namespace wq
