// The company's own record.
#include "models/cia.h"
#include "controllers/controllers.h"
#include "controllers/query.h"
#include "controllers/trim.h"
#include "db/db.h"
#include "models/record.h"

namespace tarq::controllers {

void GetCia(http::Context& c) {
  utils::DB db = Connect();
  models::Cia cia;
  MaybeError err = db.QueryRow("select rfccia, nomcia, ciudad, estado from cia", {},
                               {&cia.Rfc, &cia.Nombre, &cia.Ciudad, &cia.Estado});
  if (err) {
    AnswerReadFailure(c, *err, "No se encontro CIA");
    return;
  }
  TrimTexts(cia);
  c.JSON(200, models::ToJson(cia));
}

}  // namespace tarq::controllers
