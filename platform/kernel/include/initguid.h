// Our GUID constants are defined in the headers themselves; this header exists for drivers that
// include it before the media headers.
#pragma once
