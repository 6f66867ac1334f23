// corvan-api-yaml FILE: writes the API description of the service's routes
// (docs/api.yaml) to FILE. Run by the build target api_yaml; not installed.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "api/engine/TAppWebModule.h"
#include "api/apidoc/ApiDescription.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "uso: corvan-api-yaml FILE\n";
    return 2;
  }
  try {
    const std::string text = corvan::ApiYaml(corvan::TAppWebModule::ServiceRoutes());
    // Written beside the file and renamed over it: an interrupted run leaves
    // the old description whole.
    const std::filesystem::path file = argv[1];
    const std::filesystem::path part = file.string() + ".new";
    {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      out << text;
      out.close();
      if (!out) throw std::runtime_error("cannot write " + part.string());
    }
    std::filesystem::rename(part, file);
  } catch (const std::exception& e) {
    std::cerr << "corvan-api-yaml: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
