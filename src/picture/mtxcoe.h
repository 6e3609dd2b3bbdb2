// mtxcoe.h - colour matrix coefficients of the video standards.
#pragma once

#include <cstdint>

struct mtxcoe_t {
    char    name[32];
    char    description[64];
    int32_t levels[9];
    double  matrix[18]; // two 3x3 matrices, row by row: (G,B,R)->(Y,Cb,Cr), then back
};

// Copies the row called name into out and returns 0, or returns -1.
int mtxcoe_read(const char *name, mtxcoe_t *out);
