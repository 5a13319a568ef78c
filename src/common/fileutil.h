#pragma once
// Free functions for paths, files, strings and time texts, for 8-bit (UTF-8)
// and wide (32-bit code point) text. Paths accept both '/' and '\' as
// separators; a null or empty input gives an empty result, false or 0.
#include <string>
#include <vector>

std::string trim(const char* text);
std::wstring wcstrim(const wchar_t* text);
bool CompareNoCase(std::string a, std::string b);
bool CompareNoCaseW(std::wstring a, std::wstring b);

std::wstring ExtractFilePathW(const wchar_t* path);
std::string ExtractFilePathA(const char* path);
std::wstring ExtractFileDrive(const wchar_t* path);
std::wstring ExtractFileNameW(const wchar_t* path);
std::string ExtractFileNameA(const char* path);
std::string ExtractFileExtA(const char* path);
std::wstring ExtractFileExt(const wchar_t* path);

bool FileExistW(const wchar_t* path);
bool FileExist(const char* path);
bool DirectoryExist(const wchar_t* path);
bool FileReadable(const wchar_t* path);
bool FileWritable(const wchar_t* path);
bool ValidFileName(const wchar_t* name);

std::string Ms2String(long long ms, bool withMs);
long long String2Ms(const char* text);
std::wstring AdjustFileSize(long long bytes);
unsigned long long GetFileSize(const wchar_t* path);

std::string GetAppDataPath();
void createPath(const wchar_t* path);
void createPathA(const char* path);
std::wstring GetAppCurPath();
std::wstring ExpandFileName(const wchar_t* path);
std::wstring CollapseFileName(const wchar_t* path);

std::wstring RandomStr(int length);
char* strlwr(char* text);
void OverReadFiles(const char* folder, std::vector<std::string>& files, const char* filter,
                   bool ignored);
