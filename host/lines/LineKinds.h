// The kinds of host line, one row each: the MINVAULT_COM<n> form that names it, how
// that form is read into a setting, how the line is opened, when two settings name
// the same line, and whether the line is the program's own standard input and output.
// A new kind is a LineKind, one row in LineKinds.cpp and its opener's module.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/lines/Charset.h"
#include "platform/pc/LineProvider.h"
#include "platform/pc/Uart.h"

namespace host::lines {

// How a setting text is matched against a row's form.
enum class FormMatch {
  kWhole,   // the text is the form itself ("stdio")
  kPrefix,  // the text begins with the form ("socket:7"); what follows is read
};

struct LineKindRow {
  platform::pc::LineKind kind;
  std::string_view form;  // "" with kPrefix: any text no other row claims (a device path)
  FormMatch match;
  // Reads what follows the form into setting; false when it is malformed.
  bool (*read)(std::string_view rest, platform::pc::LineSetting& setting);
  // Opens the line and connects it to the UART; nullptr with error set when it cannot.
  std::unique_ptr<platform::pc::UartLine> (*open)(const platform::pc::LineSetting& setting,
                                                  platform::pc::Uart& uart, std::string& error, Charset charset);
  // Whether two settings of this kind name one line.
  bool (*same_line)(const platform::pc::LineSetting& a, const platform::pc::LineSetting& b);
  // The line is the program's own standard input and output, so the local terminal is
  // left to the caller.
  bool own_terminal;
};

// Every kind, the catch-all device row last.
std::span<const LineKindRow> LineKinds();

// The row of a kind; nullptr for a kind no row describes.
const LineKindRow* LineKindRowFor(platform::pc::LineKind kind);

}  // namespace host::lines
