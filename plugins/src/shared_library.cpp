// libOstrelle.so is the whole engine library linked into one shared object;
// its exported entry points live in ostrelle.cpp.
