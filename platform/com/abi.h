#ifndef LEXARO_PLATFORM_COM_ABI_H
#define LEXARO_PLATFORM_COM_ABI_H

/*
 * The contract between a host and an in-process server module.
 *
 * A module is a shared library that exports, with C linkage, the four
 * standard server functions and one version function:
 *
 *   uint32_t LexaroComAbiVersion(void);      must equal LEXARO_COM_ABI_VERSION
 *   HRESULT  DllGetClassObject(const CLSID* clsid, const IID* iid, void** out);
 *   HRESULT  DllCanUnloadNow(void);           S_OK when it may be unloaded, else S_FALSE
 *   HRESULT  DllRegisterServer(void);
 *   HRESULT  DllUnregisterServer(void);
 *
 * A host calls LexaroComAbiVersion before anything else and refuses a module
 * that reports another version (or lacks the function): the interfaces behind
 * the object pointers are only compatible within one version.
 *
 * Objects cross the boundary as pointers to interfaces whose first member is
 * a table of functions in declaration order (C++ classes with only pure
 * virtual functions, no virtual destructor, single inheritance per interface;
 * the Itanium C++ ABI of GCC and Clang gives them that layout). Strings and
 * variants are the C++ types of platform/com/variant.h, so host and module
 * must share the C++ standard library (both link the system's libstdc++).
 * Bump LEXARO_COM_ABI_VERSION whenever an interface, the variant or this
 * file changes in a way an older module would misread.
 *
 * No exception ever crosses the boundary: every export and every interface
 * method catches what it raises and returns a result code.
 */

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

#define LEXARO_COM_ABI_VERSION 1u

typedef int32_t HRESULT;

typedef struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;

/* Result codes: bit 31 set means failure. */
#define LEXARO_HR(x) ((HRESULT)(x))
#define S_OK LEXARO_HR(0)
#define S_FALSE LEXARO_HR(1)
#define E_NOTIMPL LEXARO_HR(0x80004001u)
#define E_NOINTERFACE LEXARO_HR(0x80004002u)
#define E_POINTER LEXARO_HR(0x80004003u)
#define E_ABORT LEXARO_HR(0x80004004u)
#define E_FAIL LEXARO_HR(0x80004005u)
#define E_UNEXPECTED LEXARO_HR(0x8000FFFFu)
#define E_ACCESSDENIED LEXARO_HR(0x80070005u)
#define E_OUTOFMEMORY LEXARO_HR(0x8007000Eu)
#define E_INVALIDARG LEXARO_HR(0x80070057u)
#define CLASS_E_NOAGGREGATION LEXARO_HR(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE LEXARO_HR(0x80040111u)
#define REGDB_E_CLASSNOTREG LEXARO_HR(0x80040154u)
#define CO_E_DLLNOTFOUND LEXARO_HR(0x800401F8u)
#define CO_E_ERRORINDLL LEXARO_HR(0x800401F9u)
#define CO_E_ABIVERSION LEXARO_HR(0x800401FFu) /* module of another ABI version */
#define DISP_E_UNKNOWNINTERFACE LEXARO_HR(0x80020001u)
#define DISP_E_MEMBERNOTFOUND LEXARO_HR(0x80020003u)
#define DISP_E_PARAMNOTFOUND LEXARO_HR(0x80020004u)
#define DISP_E_TYPEMISMATCH LEXARO_HR(0x80020005u)
#define DISP_E_UNKNOWNNAME LEXARO_HR(0x80020006u)
#define DISP_E_EXCEPTION LEXARO_HR(0x80020009u)
#define DISP_E_BADINDEX LEXARO_HR(0x8002000Bu)
#define DISP_E_BADPARAMCOUNT LEXARO_HR(0x8002000Eu)
#define CONNECT_E_NOCONNECTION LEXARO_HR(0x80040200u)
#define CONNECT_E_CANNOTCONNECT LEXARO_HR(0x80040202u)
#define SELFREG_E_TYPELIB LEXARO_HR(0x80040200u)
#define SELFREG_E_CLASS LEXARO_HR(0x80040201u)

#ifdef __cplusplus
extern "C" {
#endif

/* Names and types of the exports, for hosts that look them up. */
#define LEXARO_COM_EXPORT_VERSION "LexaroComAbiVersion"
#define LEXARO_COM_EXPORT_GETCLASSOBJECT "DllGetClassObject"
#define LEXARO_COM_EXPORT_CANUNLOADNOW "DllCanUnloadNow"
#define LEXARO_COM_EXPORT_REGISTER "DllRegisterServer"
#define LEXARO_COM_EXPORT_UNREGISTER "DllUnregisterServer"

typedef uint32_t (*LexaroComAbiVersionFn)(void);
typedef HRESULT (*DllGetClassObjectFn)(const CLSID* clsid, const IID* iid, void** out);
typedef HRESULT (*DllCanUnloadNowFn)(void);
typedef HRESULT (*DllRegisterServerFn)(void);
typedef HRESULT (*DllUnregisterServerFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* LEXARO_PLATFORM_COM_ABI_H */
