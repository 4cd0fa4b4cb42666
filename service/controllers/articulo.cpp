// The article lookup by number, further code or own code.
#include "models/articulo.h"
#include "controllers/controllers.h"
#include "controllers/query.h"
#include "controllers/text.h"
#include "controllers/trim.h"
#include "db/db.h"
#include "models/record.h"
#include "tarq/json_writer.h"
#include "utils/misc.h"

namespace tarq::controllers {
namespace {

constexpr const char* kArticleColumns =
    "select numart, codigo, desc, marca, str(preciopub,10,2) as preciopub from arts where ";

MaybeError ReadArticle(utils::DB& db, const char* key_column, const std::string& key,
                       models::Articulo& a) {
  return db.QueryRow(std::string(kArticleColumns) + key_column + " == ?",
                     {utils::PadLeft(key, 20, " ")},
                     {&a.Numart, &a.Codigo, &a.Descripcion, &a.Marca, &a.PrecioPub});
}

}  // namespace

void ArticuloGet(http::Context& c) {
  std::string key = c.Param("numart");
  utils::DB db = Connect();

  // A further code of the article (table codigos) leads to the article's number.
  std::string numart;
  MaybeError err = db.QueryRow("select numart from codigos where codigo == ?",
                               {utils::PadLeft(key, 20, " ")}, {&numart});
  if (!err) {
    key = trim(numart);
  } else if (!utils::IsNoRows(*err)) {
    key.clear();
  }

  models::Articulo a;
  err = ReadArticle(db, "numart", key, a);
  if (err && !utils::IsNoRows(*err)) {
    c.JSON(500, JsonObject1("msgError", err->text()));
    return;
  }
  if (err) {
    a = models::Articulo{};
    if (ReadArticle(db, "codigo", key, a)) {
      c.JSON(404, JsonObject1("msg", "No se encontro Art"));
      return;
    }
  }
  TrimTexts(a);
  a.Descripcion = ReplaceAll(a.Descripcion, "&", "-");
  a.Marca = ReplaceAll(a.Marca, "&", "-");
  c.JSON(200, models::ToJson(a));
}

}  // namespace tarq::controllers
