// The I/O floor of a `dimtag.exe -r '*.html'` run on Windows, as bench/floor.cpp
// is on Linux: for every page whose name ends in ".html" (any case), read it
// whole, write it unchanged to a temporary file beside it and move that over
// it; for every image tag with a source value, open the picture relative to
// the page's directory and read 16 bytes. Directories depth first, each one's
// subdirectories before its own pages; names beginning with '.' passed over.
//
//     floor.exe [DIR]
//
// Prints one line at the end: pages, image tags probed, page bytes.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "floor_tags.h"

namespace {

struct Totals {
    unsigned long long pages = 0;
    unsigned long long tags = 0;
    unsigned long long bytes = 0;
};

Totals totals;
std::vector<char> page_buffer;  // reused: the floor pays for no allocation per page

wchar_t lower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool ends_with_html(const wchar_t* name) {
    size_t length = std::wcslen(name);
    if (length < 5) return false;
    const wchar_t* tail = name + length - 5;
    for (int i = 0; i < 5; ++i) {
        if (lower(tail[i]) != L".html"[i]) return false;
    }
    return true;
}

void probe_picture(const std::wstring& dir, const char* name) {
    std::wstring path = dir + L'\\';
    for (const char* c = name; *c; ++c)  // the site's names are ASCII
        path += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    unsigned char header[16];
    DWORD got;
    ReadFile(file, header, sizeof header, &got, nullptr);
    CloseHandle(file);
}

void process_page(const std::wstring& dir, const std::wstring& name) {
    std::wstring path = dir + L'\\' + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size;
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) {
        std::fprintf(stderr, "cannot read a page\n");
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return;
    }
    size_t length = static_cast<size_t>(size.QuadPart);
    if (page_buffer.size() < length) page_buffer.resize(length);
    size_t done = 0;
    DWORD got = 0;
    while (done < length &&
           ReadFile(file, page_buffer.data() + done, static_cast<DWORD>(length - done), &got,
                    nullptr) &&
           got > 0)
        done += got;
    CloseHandle(file);
    if (done != length) return;
    ++totals.pages;
    totals.bytes += length;

    totals.tags += floor_tags::probe_tags(page_buffer.data(), length,
                                          [&](const char* name) { probe_picture(dir, name); });

    std::wstring temp = dir + L"\\.floor-temp";
    HANDLE out = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    bool written = out != INVALID_HANDLE_VALUE &&
                   WriteFile(out, page_buffer.data(), static_cast<DWORD>(length), &put, nullptr) &&
                   put == length;
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!written || !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        std::fprintf(stderr, "cannot replace a page\n");
}

void walk(const std::wstring& dir) {
    std::vector<std::wstring> subdirectories, pages;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (found.cFileName[0] == L'.') continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            subdirectories.emplace_back(found.cFileName);
        else if (ends_with_html(found.cFileName))
            pages.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);

    for (const std::wstring& name : subdirectories)
        walk(dir + L'\\' + name);
    for (const std::wstring& name : pages)
        process_page(dir, name);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t full[MAX_PATH];
    if (!GetFullPathNameW(argc > 1 ? argv[1] : L".", MAX_PATH, full, nullptr)) return 1;
    walk(full);
    std::printf("pages %llu tags %llu bytes %llu\n", totals.pages, totals.tags, totals.bytes);
    return 0;
}
