// Trimming of the texts the database delivers.
#include "controllers/trim.h"

#include "tarq/strings.h"

namespace tarq::controllers {

std::string trim(std::string_view text) { return std::string(TrimSpace(text)); }

}  // namespace tarq::controllers
