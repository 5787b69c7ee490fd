// Accent folding for the direct serial path.
#pragma once

namespace Xel01500 {

// Folds one Windows-1252 byte: accented vowels and the cedilla (À-Ä, Ç, È-Ë,
// Ì-Ï, Ò-Ö, Ù-Ü and their lower-case forms) become the plain ASCII letter of the
// same case; every other byte comes back unchanged.
unsigned char RemoveAcento(unsigned char byte);

}  // namespace Xel01500
