#pragma once
// The two media-library helpers the camera plugin uses for the Basic credential, with the media
// library's own names and calling shape.

// Answers the Base64 text (standard alphabet, with "=" end marks) of `origLength` bytes at `orig`,
// zero-terminated, or null when it cannot be made. Free it with Medialib_Delete(p, true).
char* base64Encode(const char* orig, unsigned origLength);

// Releases what a media-library helper returned; `isArray` is true for texts.
void Medialib_Delete(void* p, bool isArray);
