#pragma once

#include <stdexcept>
#include <string>

namespace zembra {

// Base of every error the program raises on purpose. Its message is the text the user sees
// when the error ends a command.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace zembra
