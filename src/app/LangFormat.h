// The formatter of language texts. It knows two conversions only: "%s" takes the next string
// argument and "%%" gives one percent sign. A text comes from a file that anybody can edit, so
// it is never handed to printf: any other conversion ("%d", "%n", "%1$s", a lone "%") and every
// "%s" beyond the arguments given stay in the result as written, and no argument is read that
// was not given.
#pragma once

#include <initializer_list>
#include <span>

#include "platform/os/text/ustring.h"

UnicodeString LangFormat(const UnicodeString& text, std::span<const UnicodeString> args);
UnicodeString LangFormat(const UnicodeString& text, std::initializer_list<UnicodeString> args);
