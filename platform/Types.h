#pragma once

// Basic types of the system's interfaces, shared by every module so that signatures read the same
// everywhere. The guards let a module include headers (e.g. the ODBC ones) that define some of them.

#include <cstdint>

#ifndef BOOL
typedef int BOOL;
#endif
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned int DWORD;
typedef unsigned int UINT;
typedef int LONG; // 32-bit, as stored in the property bags
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
