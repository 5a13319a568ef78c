// The enciphered script file: reading, deciphering and parsing into scripts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace ostrelle {

// Turns the enciphered file beside the executable into a linked list of scripts. ResolveScript
// reads the whole file, deciphers it in place, parses it and frees the buffer, so the list holds
// its own copies of the text. Each script keeps its lines in nodes allocated in batches; nodes not
// used yet have null text, and readers take that as the end of the script. DestroyList releases
// everything.
std::string ScriptFilePath() { return ExecutableDir() + "/script.ent"; }

int SiteParser(tagScriptHeader** list, char* /*ignored*/) {
  const std::string path = ScriptFilePath();
  return ResolveScript(list, path.c_str());
}

int ResolveScript(tagScriptHeader** list, const char* path) {
  void* buffer = nullptr;
  long long size = GetEncryptData(path, &buffer);
  if (size < 0) return -1;
  if (size == 0) return 0;
  DescryptData(&buffer, size);
  SearchScriptContent(static_cast<const char*>(buffer), std::size_t(size), list);
  FreeBuffer(&buffer);
  return 0;
}

// Returns -1 on failure, 0 for an empty file with *buffer untouched, or else the number of bytes
// read, with a buffer the caller frees.
long long GetEncryptData(const char* path, void** buffer) {
  if (!path || !buffer) return -1;
  FILE* file = fopen(path, "rb");
  if (!file) return -1;
  long long size = -1;
  if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
  if (size < 0 || fseek(file, 0, SEEK_SET) != 0) {
    fclose(file);
    return -1;
  }
  if (size == 0) {
    fclose(file);
    return 0;
  }
  // The extra zeroed byte keeps the data terminated by a NUL.
  auto* data = static_cast<unsigned char*>(calloc(std::size_t(size) + 1, 1));
  if (!data) {
    fclose(file);
    return -1;
  }
  std::size_t got = fread(data, 1, std::size_t(size), file);
  fclose(file);
  *buffer = data;
  return static_cast<long long>(got);
}

void CipherBytes(unsigned char* data, std::size_t size) {
  // Block by block, as the file has always been processed; XOR is its own inverse.
  constexpr std::size_t kBlock = 4096;
  unsigned char block[kBlock];
  for (std::size_t offset = 0; offset < size; offset += kBlock) {
    std::size_t n = size - offset < kBlock ? size - offset : kBlock;
    // The last block may be shorter: 5000 bytes are handled as 4096 and then 904.
    memcpy(block, data + offset, n);
    for (std::size_t i = 0; i < n; ++i) block[i] ^= kScriptKey;
    memcpy(data + offset, block, n);
  }
}

void DescryptData(void** buffer, long long size) {
  if (!buffer || !*buffer || size <= 0) return;
  CipherBytes(static_cast<unsigned char*>(*buffer), std::size_t(size));
}

std::size_t GetScriptContent(char** line, const char* text, std::size_t size) {
  const char* lf = static_cast<const char*>(memchr(text, '\n', size));
  std::size_t length = lf ? std::size_t(lf - text) : size;
  // The line feed is consumed but not kept: "AB\r\n" consumes 4 bytes and yields "AB". With a
  // nonzero size at least one byte is consumed, so the parser's loop advances.
  std::size_t consumed = lf ? length + 1 : size;
  // Only a CR is removed; a last line without any line end keeps every byte.
  std::size_t keep = length;
  if (keep > 0 && text[keep - 1] == '\r') --keep;
  *line = DupN(text, keep);
  return consumed;
}

tagScriptContent* CreateScriptContent() {
  return static_cast<tagScriptContent*>(calloc(1, sizeof(tagScriptContent)));
}

int CreateScriptHeader(tagScriptHeader** header) {
  auto* h = static_cast<tagScriptHeader*>(calloc(1, sizeof(tagScriptHeader)));
  if (!h) return -1;
  h->growStep = 10;
  *header = h;
  return 0;
}

// Adds growStep nodes at the tail, but only when no free node is left, so existing nodes never
// move.
int CreateScriptContentList(tagScriptHeader** header) {
  tagScriptHeader* h = *header;
  if (h->nextFree) return 0;
  tagScriptContent* last = h->firstLine;
  while (last && last->next) last = last->next;
  tagScriptContent* firstNew = nullptr;
  for (int i = 0; i < h->growStep; ++i) {
    tagScriptContent* node = CreateScriptContent();
    if (!node) return -1;
    if (last) {
      last->next = node;
      node->previous = last;
    } else {
      h->firstLine = node;
    }
    last = node;
    if (!firstNew) firstNew = node;
  }
  h->nextFree = firstNew;
  return 0;
}

// Fills the next free node. With batches of 10, eleven saved lines leave 20 nodes, 9 of them still
// without text.
int SaveScriptContent(const char* line, tagScriptHeader** header) {
  tagScriptHeader* h = *header;
  if (!h->nextFree && CreateScriptContentList(header) != 0) return -1;
  if (!h->nextFree) return -1;
  char* copy = Dup(line);
  // Checked before the node is touched, so a failed copy leaves the list and lineCount unchanged.
  if (!copy) return -1;
  tagScriptContent* node = h->nextFree;
  node->text = copy;
  h->currentLine = node;
  h->nextFree = node->next;
  ++h->lineCount;
  return 0;
}

// Counts spare nodes as well, so the result can exceed lineCount.
std::size_t AllocatedNodeCount(const tagScriptHeader* header) {
  std::size_t n = 0;
  for (const tagScriptContent* c = header ? header->firstLine : nullptr; c; c = c->next) ++n;
  return n;
}

// Appends to whatever *list already holds. A SITE pattern stays in force for each following BEGIN
// until another SITE line with a quote replaces it.
int SearchScriptContent(const char* text, std::size_t size, tagScriptHeader** list) {
  if (!text || !list) return -1;
  tagScriptHeader* open = nullptr;
  tagScriptHeader* last = *list;
  while (last && last->next) last = last->next;
  std::string pattern;
  bool hasPattern = false;
  std::size_t offset = 0;
  while (offset < size) {
    char* line = nullptr;
    offset += GetScriptContent(&line, text + offset, size - offset);
    if (!line) break;
    if (strncmp(line, "SITE", 4) == 0 && strchr(line, '"')) {
      // The pattern runs from the seventh byte to the last double quote; a
      // line whose last quote is the opening one carries no pattern.
      const char* lastQuote = strrchr(line, '"');
      // For SITE "abc" the last quote is at index 9, so the pattern is the 3 bytes from index 6.
      std::size_t end = std::size_t(lastQuote - line);
      hasPattern = end >= 6;
      pattern = hasPattern ? std::string(line + 6, end - 6) : std::string();
    }
    if (strncmp(line, "BEGIN", 5) == 0) {
      tagScriptHeader* h = nullptr;
      if (CreateScriptHeader(&h) == 0) {
        h->pattern = hasPattern ? DupStr(pattern) : nullptr;
        if (last)
          last->next = h;
        else
          *list = h;
        last = h;
        // A BEGIN inside an open script simply starts the next one; no END; is required between
        // them.
        open = h;
      }
    } else if (strncmp(line, "END;", 4) == 0) {
      open = nullptr;
    } else if (open) {
      // Lines outside a BEGIN and END; pair are dropped.
      SaveScriptContent(line, &open);
    }
    free(line);
  }
  return 0;
}

int GetScriptToList(const char* text, std::size_t size, tagScriptHeader** list) {
  SearchScriptContent(text, size, list);
  return 0;
}

// The pattern must occur inside text, not the other way round, and the first match in list order
// wins. An empty pattern matches any text, so it hides the scripts after it.
tagScriptHeader* FindScript(tagScriptHeader* from, const char* text) {
  if (!from || !text) return nullptr;
  for (tagScriptHeader* h = from; h; h = h->next)
    if (h->pattern && strstr(text, h->pattern)) return h;
  return nullptr;
}

void DestroyList(tagScriptHeader** list) {
  if (!list) return;
  tagScriptHeader* h = *list;
  while (h) {
    tagScriptHeader* nextHeader = h->next;
    tagScriptContent* c = h->firstLine;
    while (c) {
      // The link is read before its node is freed. The walk covers spare nodes too, whose null
      // text free() accepts.
      tagScriptContent* nextLine = c->next;
      free(c->text);
      free(c);
      c = nextLine;
    }
    free(h->pattern);
    free(h);
    h = nextHeader;
  }
  *list = nullptr;
}

}  // namespace ostrelle
