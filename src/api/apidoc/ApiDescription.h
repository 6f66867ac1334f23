#pragma once
// The API description of the service for terminal developers, docs/api.yaml:
// OpenAPI 3.1 in YAML's JSON form. Everything a route table says is taken from
// it (paths, methods, media types, the login check, the Idempotency-Key of the
// routes that write, the fixed texts), the schemas from the bodies' Fields(V&)
// (api/JsonSchema.h), and the words from each route's summary and from
// ApiText.cpp. The program corvan-api-yaml writes the file (the build target
// api_yaml), and the description's test holds the file to it.

#include <string>

#include "api/engine/JsonForm.h"
#include "api/engine/RouteTable.h"

namespace corvan {

// The description of `routes`. Throws std::logic_error for a route it cannot
// describe: a POST without its bodies, or a body class in a request and a
// reply.
Json ApiDescription(const RouteTable& routes);

// The text of docs/api.yaml: the header comment lines, then the description
// as JSON indented by two spaces, with a line end after each line.
std::string ApiYaml(const RouteTable& routes);

}  // namespace corvan
