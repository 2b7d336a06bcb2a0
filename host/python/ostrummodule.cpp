// The stand-in host graphics module's script module `ostrum`: the texture class
// OstTextureRes.
#include "pycompat.h"

#include "tavik_host_objects.h"

MODULE_INIT_FUNC(ostrum) {
  PyObject* module = Py_InitModule4_64("ostrum", nullptr, "The stand-in host graphics module", nullptr,
                                       PYTHON_API_VERSION);
  if (!module) return nullptr;
  tavik_host::RegisterTextureClasses(module);
  return module;
}
