/*
 * Turns constant Huffman code tables into binary trees packed as bytes, with lookup arrays beside
 * them, and hands out one HuffmanTable per table number. The first call to GetHuffmanTable builds
 * everything: TreeBuilder makes each tree from a pair of code and length arrays, then
 * WalkFirstLevels and DirectEntry fill the entries for each pattern of kFirstLevelBits bits. The
 * descriptors are set last because they point into those trees and arrays. The order of
 * kCodeTables, the order of kYlen and the tree numbers passed to set must agree.
 */
#include "mpegaudio/HuffmanTables.h"

#include <vector>

namespace kaleidra {
namespace {

// The code tables of ISO/IEC 11172-3 Table 3-B.7: for each (x, y) pair in the order
// x * ylen + y (for the count1 tables "32" and "33", each quadruple v w x y as the 4-bit
// number vwxy) the codeword and its length in bits.
const uint16_t kCodes1[] = {
    1, 1, 1, 0,
};
// The length is part of the codeword, as leading zeros count: code 1 stands for "1" at (0,0),
// "001" at (0,1) and "01" at (1,0), and code 0 of length 3 is "000" at (1,1).
const uint8_t kLengths1[] = {
    1, 3, 2, 3,
};
const uint16_t kCodes2[] = {
    1, 2, 1, 3, 1, 1, 3, 2, 0,
};
const uint8_t kLengths2[] = {
    1, 3, 6, 3, 3, 5, 5, 5, 6,
};
const uint16_t kCodes3[] = {
    3, 2, 1, 1, 1, 1, 3, 2, 0,
};
// Covers the same nine pairs as table 2 with other lengths: (0,0) takes two bits here and one
// there, (1,1) two bits here and three there.
const uint8_t kLengths3[] = {
    2, 2, 6, 3, 2, 5, 5, 5, 6,
};
const uint16_t kCodes5[] = {
    1, 2, 6, 5, 3, 1, 4, 4, 7, 5, 7, 1, 6, 1, 1, 0,
};
const uint8_t kLengths5[] = {
    1, 3, 6, 7, 3, 3, 6, 7, 6, 6, 7, 8, 7, 6, 7, 8,
};
const uint16_t kCodes6[] = {
    7, 3, 5, 1, 6, 2, 3, 2, 5, 4, 4, 1, 3, 3, 2, 0,
};
const uint8_t kLengths6[] = {
    3, 3, 5, 7, 3, 2, 4, 5, 4, 4, 5, 6, 6, 5, 6, 7,
};
const uint16_t kCodes7[] = {
    1, 2, 10, 19, 16, 10, 3, 3, 7, 10, 5, 3, 11, 4, 13, 17, 8, 4, 12, 11, 18, 15, 11, 2, 7, 6, 9, 14, 3, 1, 6, 4, 5, 3, 2, 0,
};
// Rows are six wide, so index 13 is x = 2, y = 1: length 5 with code 4, the codeword 00100.
const uint8_t kLengths7[] = {
    1, 3, 6, 8, 8, 9, 3, 4, 6, 7, 7, 8, 6, 5, 7, 8, 8, 9, 7, 7, 8, 9, 9, 9, 7, 7, 8, 9, 9, 10, 8, 8, 9, 10, 10, 10,
};
const uint16_t kCodes8[] = {
    3, 4, 6, 18, 12, 5, 5, 1, 2, 16, 9, 3, 7, 3, 5, 14, 7, 3, 19, 17, 15, 13, 10, 4, 13, 5, 8, 11, 5, 1, 12, 4, 4, 1, 1, 0,
};
const uint8_t kLengths8[] = {
    2, 3, 6, 8, 8, 9, 3, 2, 4, 8, 8, 8, 6, 4, 6, 8, 8, 9, 8, 8, 8, 9, 9, 10, 8, 7, 8, 9, 10, 10, 9, 8, 9, 9, 11, 11,
};
const uint16_t kCodes9[] = {
    7, 5, 9, 14, 15, 7, 6, 4, 5, 5, 6, 7, 7, 6, 8, 8, 8, 5, 15, 6, 9, 10, 5, 1, 11, 7, 9, 6, 4, 1, 14, 4, 6, 2, 6, 0,
};
const uint8_t kLengths9[] = {
    3, 3, 5, 6, 8, 9, 3, 3, 4, 5, 6, 8, 4, 4, 5, 6, 7, 8, 6, 5, 6, 7, 7, 8, 7, 6, 7, 7, 8, 9, 8, 7, 8, 8, 9, 9,
};
const uint16_t kCodes10[] = {
    1, 2, 10, 23, 35, 30, 12, 17,
    3, 3, 8, 12, 18, 21, 12, 7,
    11, 9, 15, 21, 32, 40, 19, 6,
    14, 13, 22, 34, 46, 23, 18, 7,
    20, 19, 33, 47, 27, 22, 9, 3,
    31, 22, 41, 26, 21, 20, 5, 3,
    14, 13, 10, 11, 16, 6, 5, 1,
    9, 8, 7, 8, 4, 4, 2, 0,
};
const uint8_t kLengths10[] = {
    1, 3, 6, 8, 9, 9, 9, 10,
    3, 4, 6, 7, 8, 9, 8, 8,
    6, 6, 7, 8, 9, 10, 9, 9,
    7, 7, 8, 9, 10, 10, 9, 10,
    8, 8, 9, 10, 10, 10, 10, 10,
    9, 9, 10, 10, 11, 11, 10, 11,
    8, 8, 9, 10, 10, 10, 11, 11,
    9, 8, 9, 10, 10, 11, 11, 11,
};
const uint16_t kCodes11[] = {
    3, 4, 10, 24, 34, 33, 21, 15,
    5, 3, 4, 10, 32, 17, 11, 10,
    11, 7, 13, 18, 30, 31, 20, 5,
    25, 11, 19, 59, 27, 18, 12, 5,
    35, 33, 31, 58, 30, 16, 7, 5,
    28, 26, 32, 19, 17, 15, 8, 14,
    14, 12, 9, 13, 14, 9, 4, 1,
    11, 4, 6, 6, 6, 3, 2, 0,
};
const uint8_t kLengths11[] = {
    2, 3, 5, 7, 8, 9, 8, 9,
    3, 3, 4, 6, 8, 8, 7, 8,
    5, 5, 6, 7, 8, 9, 8, 8,
    7, 6, 7, 9, 8, 10, 8, 9,
    8, 8, 8, 9, 9, 10, 9, 10,
    8, 8, 9, 10, 10, 11, 10, 11,
    8, 7, 7, 8, 9, 10, 10, 10,
    8, 7, 8, 9, 10, 10, 10, 10,
};
const uint16_t kCodes12[] = {
    9, 6, 16, 33, 41, 39, 38, 26,
    7, 5, 6, 9, 23, 16, 26, 11,
    17, 7, 11, 14, 21, 30, 10, 7,
    17, 10, 15, 12, 18, 28, 14, 5,
    32, 13, 22, 19, 18, 16, 9, 5,
    40, 17, 31, 29, 17, 13, 4, 2,
    27, 12, 11, 15, 10, 7, 4, 1,
    27, 12, 8, 12, 6, 3, 1, 0,
};
const uint8_t kLengths12[] = {
    4, 3, 5, 7, 8, 9, 9, 9,
    3, 3, 4, 5, 7, 7, 8, 8,
    5, 4, 5, 6, 7, 8, 7, 8,
    6, 5, 6, 6, 7, 8, 8, 8,
    7, 6, 7, 7, 8, 8, 8, 9,
    8, 7, 8, 8, 8, 9, 8, 9,
    8, 7, 7, 8, 8, 9, 9, 10,
    9, 8, 8, 9, 9, 9, 9, 10,
};
const uint16_t kCodes13[] = {
    1, 5, 14, 21, 34, 51, 46, 71, 42, 52, 68, 52, 67, 44, 43, 19,
    3, 4, 12, 19, 31, 26, 44, 33, 31, 24, 32, 24, 31, 35, 22, 14,
    15, 13, 23, 36, 59, 49, 77, 65, 29, 40, 30, 40, 27, 33, 42, 16,
    22, 20, 37, 61, 56, 79, 73, 64, 43, 76, 56, 37, 26, 31, 25, 14,
    35, 16, 60, 57, 97, 75, 114, 91, 54, 73, 55, 41, 48, 53, 23, 24,
    58, 27, 50, 96, 76, 70, 93, 84, 77, 58, 79, 29, 74, 49, 41, 17,
    47, 45, 78, 74, 115, 94, 90, 79, 69, 83, 71, 50, 59, 38, 36, 15,
    72, 34, 56, 95, 92, 85, 91, 90, 86, 73, 77, 65, 51, 44, 43, 42,
    43, 20, 30, 44, 55, 78, 72, 87, 78, 61, 46, 54, 37, 30, 20, 16,
    53, 25, 41, 37, 44, 59, 54, 81, 66, 76, 57, 54, 37, 18, 39, 11,
    35, 33, 31, 57, 42, 82, 72, 80, 47, 58, 55, 21, 22, 26, 38, 22,
    53, 25, 23, 38, 70, 60, 51, 36, 55, 26, 34, 23, 27, 14, 9, 7,
    34, 32, 28, 39, 49, 75, 30, 52, 48, 40, 52, 28, 18, 17, 9, 5,
    45, 21, 34, 64, 56, 50, 49, 45, 31, 19, 12, 15, 10, 7, 6, 3,
    48, 23, 20, 39, 36, 35, 53, 21, 16, 23, 13, 10, 6, 1, 4, 2,
    16, 15, 17, 27, 25, 20, 29, 11, 17, 12, 16, 8, 1, 1, 0, 1,
};
// Holds the longest codewords, 19 bits at (15,12) and (15,14). Their codes still fit 16 bits
// because the leading bits are zeros. (15,12) and (15,13) both have code 1 and differ only in
// length, 19 against 18.
const uint8_t kLengths13[] = {
    1, 4, 6, 7, 8, 9, 9, 10, 9, 10, 11, 11, 12, 12, 13, 13,
    3, 4, 6, 7, 8, 8, 9, 9, 9, 9, 10, 10, 11, 12, 12, 12,
    6, 6, 7, 8, 9, 9, 10, 10, 9, 10, 10, 11, 11, 12, 13, 13,
    7, 7, 8, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11, 12, 13, 13,
    8, 7, 9, 9, 10, 10, 11, 11, 10, 11, 11, 12, 12, 13, 13, 14,
    9, 8, 9, 10, 10, 10, 11, 11, 11, 11, 12, 11, 13, 13, 14, 14,
    9, 9, 10, 10, 11, 11, 11, 11, 11, 12, 12, 12, 13, 13, 14, 14,
    10, 9, 10, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 14, 16, 16,
    9, 8, 9, 10, 10, 11, 11, 12, 12, 12, 12, 13, 13, 14, 15, 15,
    10, 9, 10, 10, 11, 11, 11, 13, 12, 13, 13, 14, 14, 14, 16, 15,
    10, 10, 10, 11, 11, 12, 12, 13, 12, 13, 14, 13, 14, 15, 16, 17,
    11, 10, 10, 11, 12, 12, 12, 12, 13, 13, 13, 14, 15, 15, 15, 16,
    11, 11, 11, 12, 12, 13, 12, 13, 14, 14, 15, 15, 15, 16, 16, 16,
    12, 11, 12, 13, 13, 13, 14, 14, 14, 14, 14, 15, 16, 15, 16, 16,
    13, 12, 12, 13, 13, 13, 15, 14, 14, 17, 15, 15, 15, 17, 16, 16,
    12, 12, 13, 14, 14, 14, 15, 14, 15, 15, 16, 16, 19, 18, 19, 16,
};
const uint16_t kCodes15[] = {
    7, 12, 18, 53, 47, 76, 124, 108, 89, 123, 108, 119, 107, 81, 122, 63,
    13, 5, 16, 27, 46, 36, 61, 51, 42, 70, 52, 83, 65, 41, 59, 36,
    19, 17, 15, 24, 41, 34, 59, 48, 40, 64, 50, 78, 62, 80, 56, 33,
    29, 28, 25, 43, 39, 63, 55, 93, 76, 59, 93, 72, 54, 75, 50, 29,
    52, 22, 42, 40, 67, 57, 95, 79, 72, 57, 89, 69, 49, 66, 46, 27,
    77, 37, 35, 66, 58, 52, 91, 74, 62, 48, 79, 63, 90, 62, 40, 38,
    125, 32, 60, 56, 50, 92, 78, 65, 55, 87, 71, 51, 73, 51, 70, 30,
    109, 53, 49, 94, 88, 75, 66, 122, 91, 73, 56, 42, 64, 44, 21, 25,
    90, 43, 41, 77, 73, 63, 56, 92, 77, 66, 47, 67, 48, 53, 36, 20,
    71, 34, 67, 60, 58, 49, 88, 76, 67, 106, 71, 54, 38, 39, 23, 15,
    109, 53, 51, 47, 90, 82, 58, 57, 48, 72, 57, 41, 23, 27, 62, 9,
    86, 42, 40, 37, 70, 64, 52, 43, 70, 55, 42, 25, 29, 18, 11, 11,
    118, 68, 30, 55, 50, 46, 74, 65, 49, 39, 24, 16, 22, 13, 14, 7,
    91, 44, 39, 38, 34, 63, 52, 45, 31, 52, 28, 19, 14, 8, 9, 3,
    123, 60, 58, 53, 47, 43, 32, 22, 37, 24, 17, 12, 15, 10, 2, 1,
    71, 37, 34, 30, 28, 20, 17, 26, 21, 16, 10, 6, 8, 6, 2, 0,
};
// A 15 from this table or table 13 is a plain value, since both are set with no linbits;
// DirectEntry may therefore make it final.
const uint8_t kLengths15[] = {
    3, 4, 5, 7, 7, 8, 9, 9, 9, 10, 10, 11, 11, 11, 12, 13,
    4, 3, 5, 6, 7, 7, 8, 8, 8, 9, 9, 10, 10, 10, 11, 11,
    5, 5, 5, 6, 7, 7, 8, 8, 8, 9, 9, 10, 10, 11, 11, 11,
    6, 6, 6, 7, 7, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11,
    7, 6, 7, 7, 8, 8, 9, 9, 9, 9, 10, 10, 10, 11, 11, 11,
    8, 7, 7, 8, 8, 8, 9, 9, 9, 9, 10, 10, 11, 11, 11, 12,
    9, 7, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 11, 11, 12, 12,
    9, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 10, 11, 11, 11, 12,
    9, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 12, 12, 12,
    9, 8, 9, 9, 9, 9, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12,
    10, 9, 9, 9, 10, 10, 10, 10, 10, 11, 11, 11, 11, 12, 13, 12,
    10, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 13,
    11, 10, 9, 10, 10, 10, 11, 11, 11, 11, 11, 11, 12, 12, 13, 13,
    11, 10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 12, 13, 13,
    12, 11, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 12, 13,
    12, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 13, 13, 13, 13,
};
const uint16_t kCodes16[] = {
    1, 5, 14, 44, 74, 63, 110, 93, 172, 149, 138, 242, 225, 195, 376, 17,
    3, 4, 12, 20, 35, 62, 53, 47, 83, 75, 68, 119, 201, 107, 207, 9,
    15, 13, 23, 38, 67, 58, 103, 90, 161, 72, 127, 117, 110, 209, 206, 16,
    45, 21, 39, 69, 64, 114, 99, 87, 158, 140, 252, 212, 199, 387, 365, 26,
    75, 36, 68, 65, 115, 101, 179, 164, 155, 264, 246, 226, 395, 382, 362, 9,
    66, 30, 59, 56, 102, 185, 173, 265, 142, 253, 232, 400, 388, 378, 445, 16,
    111, 54, 52, 100, 184, 178, 160, 133, 257, 244, 228, 217, 385, 366, 715, 10,
    98, 48, 91, 88, 165, 157, 148, 261, 248, 407, 397, 372, 380, 889, 884, 8,
    85, 84, 81, 159, 156, 143, 260, 249, 427, 401, 392, 383, 727, 713, 708, 7,
    154, 76, 73, 141, 131, 256, 245, 426, 406, 394, 384, 735, 359, 710, 352, 11,
    139, 129, 67, 125, 247, 233, 229, 219, 393, 743, 737, 720, 885, 882, 439, 4,
    243, 120, 118, 115, 227, 223, 396, 746, 742, 736, 721, 712, 706, 223, 436, 6,
    202, 224, 222, 218, 216, 389, 386, 381, 364, 888, 443, 707, 440, 437, 1728, 4,
    747, 211, 210, 208, 370, 379, 734, 723, 714, 1735, 883, 877, 876, 3459, 865, 2,
    377, 369, 102, 187, 726, 722, 358, 711, 709, 866, 1734, 871, 3458, 870, 434, 0,
    12, 10, 7, 11, 10, 17, 11, 9, 13, 12, 10, 7, 5, 3, 1, 3,
};
// Tables 16 to 23 share this code. Its row and column 15 stand for values of 15 and more, the
// excess being carried by linbits.
const uint8_t kLengths16[] = {
    1, 4, 6, 8, 9, 9, 10, 10, 11, 11, 11, 12, 12, 12, 13, 9,
    3, 4, 6, 7, 8, 9, 9, 9, 10, 10, 10, 11, 12, 11, 12, 8,
    6, 6, 7, 8, 9, 9, 10, 10, 11, 10, 11, 11, 11, 12, 12, 9,
    8, 7, 8, 9, 9, 10, 10, 10, 11, 11, 12, 12, 12, 13, 13, 10,
    9, 8, 9, 9, 10, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 9,
    9, 8, 9, 9, 10, 11, 11, 12, 11, 12, 12, 13, 13, 13, 14, 10,
    10, 9, 9, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 14, 10,
    10, 9, 10, 10, 11, 11, 11, 12, 12, 13, 13, 13, 13, 15, 15, 10,
    10, 10, 10, 11, 11, 11, 12, 12, 13, 13, 13, 13, 14, 14, 14, 10,
    11, 10, 10, 11, 11, 12, 12, 13, 13, 13, 13, 14, 13, 14, 13, 11,
    11, 11, 10, 11, 12, 12, 12, 12, 13, 14, 14, 14, 15, 15, 14, 10,
    12, 11, 11, 11, 12, 12, 13, 14, 14, 14, 14, 14, 14, 13, 14, 11,
    12, 12, 12, 12, 12, 13, 13, 13, 13, 15, 14, 14, 14, 14, 16, 11,
    14, 12, 12, 12, 13, 13, 14, 14, 14, 16, 15, 15, 15, 17, 15, 11,
    13, 13, 11, 12, 14, 14, 13, 14, 14, 15, 16, 15, 17, 15, 14, 11,
    9, 8, 8, 9, 9, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 8,
};
const uint16_t kCodes24[] = {
    15, 13, 46, 80, 146, 262, 248, 434, 426, 669, 653, 649, 621, 517, 1032, 88,
    14, 12, 21, 38, 71, 130, 122, 216, 209, 198, 327, 345, 319, 297, 279, 42,
    47, 22, 41, 74, 68, 128, 120, 221, 207, 194, 182, 340, 315, 295, 541, 18,
    81, 39, 75, 70, 134, 125, 116, 220, 204, 190, 178, 325, 311, 293, 271, 16,
    147, 72, 69, 135, 127, 118, 112, 210, 200, 188, 352, 323, 306, 285, 540, 14,
    263, 66, 129, 126, 119, 114, 214, 202, 192, 180, 341, 317, 301, 281, 262, 12,
    249, 123, 121, 117, 113, 215, 206, 195, 185, 347, 330, 308, 291, 272, 520, 10,
    435, 115, 111, 109, 211, 203, 196, 187, 353, 332, 313, 298, 283, 531, 381, 17,
    427, 212, 208, 205, 201, 193, 186, 177, 169, 320, 303, 286, 268, 514, 377, 16,
    335, 199, 197, 191, 189, 181, 174, 333, 321, 305, 289, 275, 521, 379, 371, 11,
    668, 184, 183, 179, 175, 344, 331, 314, 304, 290, 277, 530, 383, 373, 366, 10,
    652, 346, 171, 168, 164, 318, 309, 299, 287, 276, 263, 513, 375, 368, 362, 6,
    648, 322, 316, 312, 307, 302, 292, 284, 269, 261, 512, 376, 370, 364, 359, 4,
    620, 300, 296, 294, 288, 282, 273, 266, 515, 380, 374, 369, 365, 361, 357, 2,
    1033, 280, 278, 274, 267, 264, 259, 382, 378, 372, 367, 363, 360, 358, 356, 0,
    43, 20, 19, 17, 15, 13, 11, 9, 7, 6, 4, 7, 5, 3, 1, 3,
};
// Tables 24 to 31 share this code. The pair (15,15) takes only four bits here, against eight in
// the code of table 16.
const uint8_t kLengths24[] = {
    4, 4, 6, 7, 8, 9, 9, 10, 10, 11, 11, 11, 11, 11, 12, 9,
    4, 4, 5, 6, 7, 8, 8, 9, 9, 9, 10, 10, 10, 10, 10, 8,
    6, 5, 6, 7, 7, 8, 8, 9, 9, 9, 9, 10, 10, 10, 11, 7,
    7, 6, 7, 7, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 7,
    8, 7, 7, 8, 8, 8, 8, 9, 9, 9, 10, 10, 10, 10, 11, 7,
    9, 7, 8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 10, 7,
    9, 8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 10, 11, 7,
    10, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 10, 11, 11, 8,
    10, 9, 9, 9, 9, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 8,
    10, 9, 9, 9, 9, 9, 9, 10, 10, 10, 10, 10, 11, 11, 11, 8,
    11, 9, 9, 9, 9, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 8,
    11, 10, 9, 9, 9, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 8,
    11, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 8,
    11, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 8,
    12, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11, 8,
    8, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 4,
};
const uint16_t kCodes32[] = {
    1, 5, 4, 5, 6, 5, 4, 4, 7, 3, 6, 0, 7, 2, 3, 1,
};
// Four zeros take a single bit. The longest case is 1111, whose six code bits are followed by four
// sign bits, ten in all.
const uint8_t kLengths32[] = {
    1, 4, 4, 5, 4, 6, 5, 6, 4, 5, 5, 6, 5, 6, 6, 6,
};
const uint16_t kCodes33[] = {
    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
};
// A fixed-length code: the codeword is 15 minus vwxy, so 0000 is coded as 1111.
const uint8_t kLengths33[] = {
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
};

// Points at two parallel arrays: entry i of both describes the same codeword, so they must have
// the same number of elements.
struct CodeTable {
  const uint16_t* codes;
  const uint8_t* lengths;
  uint32_t count;
};

// The count comes from the length array because its elements are single bytes; sizeof of the
// 16-bit code array would give twice the number.
#define KALEIDRA_CODES(n) {kCodes##n, kLengths##n, sizeof(kLengths##n)}
// The position here is the tree number used below, not the table number. Tables 4 and 14 have no
// code, so table 5 is tree 3 and table 15 is tree 12. Inserting an entry shifts kYlen, the
// DirectEntry flags and the calls of set.
const CodeTable kCodeTables[] = {
    KALEIDRA_CODES(1),  KALEIDRA_CODES(2),  KALEIDRA_CODES(3),  KALEIDRA_CODES(5),
    KALEIDRA_CODES(6),  KALEIDRA_CODES(7),  KALEIDRA_CODES(8),  KALEIDRA_CODES(9),
    KALEIDRA_CODES(10), KALEIDRA_CODES(11), KALEIDRA_CODES(12), KALEIDRA_CODES(13),
    KALEIDRA_CODES(15), KALEIDRA_CODES(16), KALEIDRA_CODES(24), KALEIDRA_CODES(32),
    KALEIDRA_CODES(33),
};
#undef KALEIDRA_CODES

// Builds the node array of one code table. The trie is laid out depth first with the
// smaller subtree of each node first, which keeps every forward distance of the standard's
// tables below 250, so no distance needs chaining (the unit tests check the largest).
class TreeBuilder {
 public:
  // Inserts all codewords, then measures the subtrees, then writes the bytes. A ylen of 0 marks a
  // quadruple table, whose index already is the value and must not be divided by ylen.
  explicit TreeBuilder(const CodeTable& table, uint32_t ylen) {
    trie_.push_back({});
    for (uint32_t i = 0; i < table.count; ++i) {
      // Packs x into the high and y into the low four bits: with ylen 6, index 13 becomes 0x21.
      uint32_t value = ylen ? ((i / ylen) << 4) | (i % ylen) : i;
      insert(table.codes[i], table.lengths[i], value);
    }
    // place orders children by size, so the sizes must be known before it runs.
    countSizes(0);
    place(0);
  }

  // Two bytes per node. An inner node holds the forward distances, in nodes, to its children for
  // bit 0 and bit 1; a leaf holds 0 and its value. A distance is at least 1, so a zero first byte
  // identifies a leaf. Table 1 becomes 2,1 0,0 2,1 0,16 1,2 0,17 0,1: the code 000 goes from node
  // 0 to 2, 4 and 5, where 17 means (1,1).
  std::vector<uint8_t> nodes;

 private:
  struct TrieNode {
    // Indices into trie_, with -1 for no child. Indices stay valid when the vector grows, where
    // pointers would not.
    int child[2] = {-1, -1};
    int value = -1;
    // Number of nodes in this subtree, itself included; correct for inner nodes only after
    // countSizes.
    int size = 1;
    int at = -1;
  };

  // Follows the codeword from its most significant bit and adds the nodes that are still absent.
  // No codeword may be the beginning of another, because place takes values only from nodes
  // without children.
  void insert(uint32_t code, uint32_t length, uint32_t value) {
    int n = 0;
    for (uint32_t b = length; b-- > 0;) {
      int bit = (code >> b) & 1;
      if (trie_[n].child[bit] < 0) {
        trie_[n].child[bit] = static_cast<int>(trie_.size());
        trie_.push_back({});
      }
      n = trie_[n].child[bit];
    }
    trie_[n].value = static_cast<int>(value);
  }

  // Adds up the children's sizes from the bottom. No node is added during the recursion, so the
  // reference t stays valid.
  int countSizes(int n) {
    TrieNode& t = trie_[n];
    if (t.child[0] < 0 && t.child[1] < 0) return t.size = 1;
    int s = 1;
    for (int c : t.child)
      if (c >= 0) s += countSizes(c);
    return trie_[n].size = s;
  }

  // Writes the node and then its subtrees, so a child's index is larger than its parent's and the
  // distances are positive. The recursion goes as deep as the longest codeword, 19 levels.
  void place(int n) {
    int at = static_cast<int>(nodes.size() / 2);
    trie_[n].at = at;
    // Reserves the node's two bytes before its children are written; the distances are filled in
    // by index afterwards, as nodes may have been reallocated by then.
    nodes.push_back(0);
    nodes.push_back(0);
    TrieNode t = trie_[n];
    if (t.child[0] < 0 && t.child[1] < 0) {
      nodes[2 * at + 1] = static_cast<uint8_t>(t.value < 0 ? 0 : t.value);
      return;
    }
    // The first child sits at distance 1 and the second at 1 plus the size of the first, so
    // putting the smaller one first keeps the larger distance small. In table 1 the root's
    // subtrees have 5 nodes for bit 0 and 1 for bit 1: bit 1 goes first, and bit 0 gets distance
    // 2. Equal sizes put bit 0 first.
    int first = (t.child[1] >= 0 && (t.child[0] < 0 || trie_[t.child[1]].size < trie_[t.child[0]].size)) ? 1 : 0;
    for (int k = 0; k < 2; ++k) {
      int bit = k == 0 ? first : 1 - first;
      int c = t.child[bit];
      // Skipping leaves the byte at 0, which the walk would read as a leaf mark for bit 0 or as
      // staying on the same node for bit 1. Complete codes are therefore a precondition.
      if (c < 0) continue;  // incomplete code: cannot happen for the standard's tables
      int childAt = static_cast<int>(nodes.size() / 2);
      place(c);
      int distance = childAt - at;
      nodes[2 * at + bit] = static_cast<uint8_t>(distance < 250 ? distance : 250);
    }
  }

  std::vector<TrieNode> trie_;
};

// The node a walk reaches from the root with the kFirstLevelBits bits of `pattern`
// (stopping early at a leaf), and the number of bits it took.
void WalkFirstLevels(const uint8_t* tree, uint32_t pattern, uint16_t& node, uint8_t& bits) {
  uint32_t n = 0, used = 0;
  // A zero first byte is a leaf, so a short codeword ends the walk early and the remaining bits of
  // the pattern do not matter.
  while (used < kFirstLevelBits && tree[2 * n] != 0) {
    // The first bit of the stream is the pattern's most significant bit.
    uint32_t bit = (pattern >> (kFirstLevelBits - 1 - used)) & 1u;
    uint32_t distance = tree[2 * n + bit];
    n += distance;
    // A byte of 250 or more means the distance goes on: the byte for the same bit at the node just
    // reached is added too, without using another bit of the pattern.
    while (distance >= 250) {
      distance = tree[2 * n + bit];
      n += distance;
    }
    ++used;
  }
  // Node numbers need 16 bits: a complete code of 256 pairs has 511 nodes.
  node = static_cast<uint16_t>(n);
  bits = static_cast<uint8_t>(used);
}

// The `direct` entry of `pattern`: final when the walk from the root ends within the
// pattern's bits and the sign bits of the nonzero values follow in them too. In the trees
// of the tables with linbits (escapes: 15 is followed by linbits) a 15 is never final.
uint16_t DirectEntry(const uint8_t* tree, uint32_t pattern, bool quadruple, bool escapes) {
  uint16_t node;
  uint8_t bits;
  WalkFirstLevels(tree, pattern, node, bits);
  // The codeword is longer than the pattern. The bit count stays 0 here, which tells this case
  // from the partial entries below, whose codewords have at least one bit.
  if (tree[2 * node] != 0) return kDirectPartial;
  const uint32_t leaf = tree[2 * node + 1];
  // Used when the codeword fits but its signs or linbits need more reading. It keeps the code
  // length and the unsigned values in the fields a final entry uses: (15,15) of table 24 gives
  // 0x7BC4 besides the flag.
  const uint16_t partial = static_cast<uint16_t>(kDirectPartial | bits | (leaf >> 4) << 11 | (leaf & 15) << 6);
  int32_t values[4];
  int count;
  if (quadruple) {
    // v is the highest of the four bits, so values runs in the order v, w, x, y.
    for (int k = 0; k < 4; ++k) values[k] = static_cast<int32_t>(leaf >> (3 - k)) & 1;
    count = 4;
  } else {
    values[0] = static_cast<int32_t>(leaf >> 4);
    values[1] = static_cast<int32_t>(leaf & 15);
    // The linbits come before the sign of a 15, so the bit after the codeword must not be taken as
    // a sign.
    if (escapes && (values[0] == 15 || values[1] == 15)) return partial;
    count = 2;
  }
  uint32_t used = bits;
  for (int k = 0; k < count; ++k) {
    // A zero has no sign bit in the stream.
    if (values[k] == 0) continue;
    // With the pattern used up, any signs already applied are dropped; partial was made from the
    // magnitudes, and its count covers the codeword alone.
    if (used == kFirstLevelBits) return partial;  // a count1 code never gets here
    if ((pattern >> (kFirstLevelBits - 1 - used)) & 1u) values[k] = -values[k];
    ++used;
  }
  // The low four bits hold the bits consumed, signs included, so kFirstLevelBits may not exceed
  // 15.
  uint32_t entry = used;
  if (quadruple) {
    // Two bits per value in two's complement, v lowest. In table 33 the bits 0101 give 1010; with
    // signs 0 and 1 that is v = 1, x = -1, six bits used and the entry 0x316.
    for (int k = 0; k < 4; ++k) entry |= (static_cast<uint32_t>(values[k]) & 3u) << (4 + 2 * k);
  } else {
    // Five bits in two's complement hold -15 to 15. In table 1 the bits 01 and a sign bit of 1
    // give (-1, 0) with three bits used: 31 << 11 | 3, or 0xF803.
    entry |= (static_cast<uint32_t>(values[0]) & 31u) << 11 | (static_cast<uint32_t>(values[1]) & 31u) << 6;
  }
  return static_cast<uint16_t>(entry);
}

// Owns all storage that the descriptors point into. A copy's descriptors would still point into
// the original, so the object is built once in place and handed out by reference.
struct HuffmanTables {
  std::vector<uint8_t> trees[17];
  uint16_t firstNode[17][kFirstLevelSize];
  uint8_t firstBits[17][kFirstLevelSize];
  uint16_t direct[17][kFirstLevelSize];
  HuffmanTable tables[34];

  HuffmanTables() {
    // Row width of each tree in kCodeTables order; the zeros mark the two quadruple tables.
    static const uint32_t kYlen[17] = {2, 3, 3, 4, 4, 6, 6, 6, 8, 8, 8, 16, 16, 16, 16, 0, 0};
    for (int i = 0; i < 17; ++i) {
      // Takes over the finished byte array of the temporary builder. The array must not change
      // size once set has stored its address.
      trees[i] = TreeBuilder(kCodeTables[i], kYlen[i]).nodes;
      for (uint32_t pattern = 0; pattern < kFirstLevelSize; ++pattern) {
        WalkFirstLevels(trees[i].data(), pattern, firstNode[i][pattern], firstBits[i][pattern]);
        // Trees 13 and 14 serve the tables with linbits, 15 and 16 are the count1 tables.
        direct[i][pattern] = DirectEntry(trees[i].data(), pattern, i >= 15, i == 13 || i == 14);
      }
    }
    // Fills one descriptor. A tree of -1 marks a number without a code and leaves its pointers
    // null.
    auto set = [&](uint32_t number, int tree, uint32_t len, uint32_t linbits) {
      HuffmanTable& t = tables[number];
      t.tree = tree < 0 ? nullptr : trees[tree].data();
      t.nodeCount = tree < 0 ? 0 : static_cast<uint32_t>(trees[tree].size() / 2);
      t.firstNode = tree < 0 ? nullptr : firstNode[tree];
      t.firstBits = tree < 0 ? nullptr : firstBits[tree];
      t.direct = tree < 0 ? nullptr : direct[tree];
      t.xlen = t.ylen = len;
      t.linbits = linbits;
    };
    set(0, -1, 0, 0);
    set(1, 0, 2, 0);
    set(2, 1, 3, 0);
    set(3, 2, 3, 0);
    set(4, -1, 0, 0);
    set(5, 3, 4, 0);
    set(6, 4, 4, 0);
    set(7, 5, 6, 0);
    set(8, 6, 6, 0);
    set(9, 7, 6, 0);
    set(10, 8, 8, 0);
    set(11, 9, 8, 0);
    set(12, 10, 8, 0);
    set(13, 11, 16, 0);
    set(14, -1, 0, 0);
    set(15, 12, 16, 0);
    // Indexed by table number minus 16: table 23 has 13 linbits, so its values reach 15 + 8191 =
    // 8206.
    static const uint32_t kLinbits16[8] = {1, 2, 3, 4, 6, 8, 10, 13};
    // Indexed by table number minus 24.
    static const uint32_t kLinbits24[8] = {4, 5, 6, 7, 8, 9, 11, 13};
    // Each group of eight numbers points at one tree and one set of lookup arrays; only linbits
    // differs.
    for (uint32_t k = 0; k < 8; ++k) {
      set(16 + k, 13, 16, kLinbits16[k]);
      set(24 + k, 14, 16, kLinbits24[k]);
    }
    set(32, 15, 0, 0);
    set(33, 16, 0, 0);
  }
};

// Built on the first call, which C++ makes safe between threads, and constant from then on.
const HuffmanTables& Tables() {
  static const HuffmanTables tables;
  return tables;
}

}  // namespace

// Numbers of 34 and above yield table 0, whose tree is null just as for tables 4 and 14, so the
// pointer has to be checked before a walk.
const HuffmanTable& GetHuffmanTable(uint32_t number) { return Tables().tables[number < 34 ? number : 0]; }

}  // namespace kaleidra
