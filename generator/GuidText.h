#pragma once
// GUIDs as the texts kept in the registry and in product settings, and the
// stored form name, "|", CLSID text.

#include <guiddef.h>

#include <vcl/SysUtils.h>

// Reads the braced GUID text held in the text: letters are upper-cased and
// every character that cannot belong to a GUID text is dropped. True and the
// GUID written when exactly a braced GUID text remains; false otherwise, the
// GUID unchanged.
bool ParseGuidText(const AnsiString& text, GUID* guid);

// The braced text with upper-case digits: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
AnsiString GuidToText(const GUID& guid);

// The text after the first "|"; empty when there is none.
AnsiString TextAfterBar(const AnsiString& text);
// The text before the first "|"; empty when there is none.
AnsiString TextBeforeBar(const AnsiString& text);

// The GUID of a stored name|CLSID text, read from its first "{" on; false
// when there is no "{" or that part does not parse.
bool ParseStoredClsid(const AnsiString& text, GUID* guid);
