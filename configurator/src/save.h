// Saving: "Guardar" stops the service, writes "config.json" from the window, puts the ERP's
// support library "xfrxlib.fll" and a "temp" folder into the chosen company's directory, and
// starts the service again. When the service could not run on the window's values (no company,
// a port it cannot listen on) it saves nothing and says why.
#pragma once

#include <optional>
#include <string>

#include "body.h"
#include "config_file.h"

namespace tarq::config {

// The record that the window's current values make.
Tarq TarqFromWindow(const Body& b);

// Why the service would refuse `t`, in the window's words; none when it can run on it.
std::optional<std::string> SaveRefusal(const Tarq& t);

void btnTestClick(Body& b);

// Copies one file: nothing when dst is src itself, else a hard link, else a copy of its bytes.
MaybeError CopyFile(const std::string& src, const std::string& dst);
MaybeError copyFileContents(const std::string& src, const std::string& dst);
// Makes one folder (permission bits 0777 where they apply); one that exists already is left
// as it is.
MaybeError MakeFolder(const std::string& path);

}  // namespace tarq::config
