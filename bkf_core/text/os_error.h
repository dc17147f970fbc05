// The error the program raises for operating-system failures whose text the user reads.
#pragma once

#include <stdexcept>
#include <string>

namespace bkf {

class OsError : public std::runtime_error {
public:
    explicit OsError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace bkf
