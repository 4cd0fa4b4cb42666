// An article of the shop, as the article lookup answers it.
#pragma once

#include <string>

namespace tarq::models {

struct Articulo {
  static constexpr const char* kName = "Articulo";
  std::string Numart;
  std::string Codigo;
  std::string Descripcion;
  std::string Marca;
  std::string PrecioPub;

  template <class V>
  void Fields(V& v) {
    v("numart", Numart);
    v("codigo", Codigo);
    v("desc", Descripcion);
    v("marca", Marca);
    v("preciopub", PrecioPub);
  }
};

}  // namespace tarq::models
