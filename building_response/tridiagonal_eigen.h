// Eigenvalues and eigenvectors of a real symmetric tridiagonal matrix by the
// QL algorithm with implicit shifts: plain scalar arithmetic in a fixed
// order, so the same bits on every machine that rounds as IEEE doubles do.
#pragma once

// diagonal: n entries, replaced by the eigenvalues in ascending order.
// offDiagonal: n entries, entry i coupling rows i and i + 1 (the last one is
// not read); destroyed. vectors: n * n doubles, receives the orthonormal
// eigenvectors, vector j at vectors[j * n ... j * n + n - 1], each with its
// last entry >= 0. Throws std::runtime_error if an eigenvalue has not
// converged after 60 sweeps (not seen for any matrix of a shear building).
void symmetric_tridiagonal_eigen(int n, double* diagonal, double* offDiagonal, double* vectors);
