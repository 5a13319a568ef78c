// scriptcipher -o <output> <input>...
// Joins the inputs in order and writes them through the script-file cipher.
// The cipher is its own inverse: the same call deciphers a script.ent.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "internal.h"

int main(int argc, char** argv) {
  std::string output;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
      output = argv[++i];
    else
      inputs.emplace_back(argv[i]);
  }
  if (output.empty() || inputs.empty()) {
    fprintf(stderr, "usage: %s -o <output> <input>...\n", argv[0]);
    return 2;
  }
  std::string data;
  for (const std::string& name : inputs) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
      fprintf(stderr, "scriptcipher: cannot read %s\n", name.c_str());
      return 1;
    }
    data.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ostrelle::CipherBytes(reinterpret_cast<unsigned char*>(&data[0]), data.size());
  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    if (!out) {
      fprintf(stderr, "scriptcipher: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    fprintf(stderr, "scriptcipher: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
