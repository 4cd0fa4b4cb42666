// The company's own record (table cia).
#pragma once

#include <string>

namespace tarq::models {

struct Cia {
  static constexpr const char* kName = "Cia";
  std::string Rfc, Nombre, Ciudad, Estado;

  template <class V>
  void Fields(V& v) {
    v("rfc", Rfc);
    v("nombre", Nombre);
    v("ciudad", Ciudad);
    v("estado", Estado);
  }
};

}  // namespace tarq::models
