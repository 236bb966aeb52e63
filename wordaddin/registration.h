#pragma once

// The module's description: the class TestIt with its factory and ProgID,
// and the type library Brevant 1.0 with ITestIt and the coclass TestIt.
// LEXARO_COM_MODULE(BrevantDefinition) turns it into the module's exports.

#include "platform/com/module.h"

namespace lexaro::brevant {

const com::TypeLibrary& BrevantTypeLibrary();
const com::ModuleDefinition& BrevantDefinition();

}  // namespace lexaro::brevant
