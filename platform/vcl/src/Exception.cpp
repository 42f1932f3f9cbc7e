#include "vcl/SysUtils.h"

#include <utility>

Exception::Exception(AnsiString message) : Message(std::move(message)) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    return Message.c_str();
}
