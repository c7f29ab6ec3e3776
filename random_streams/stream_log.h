// The natural logarithm of the study's random streams, the same bits on
// every processor.
#pragma once

// log(x) for positive finite x (subnormals included), within 1 ulp of the
// true value. Only +, -, *, / on doubles, each rounded once in the order
// written (no fused steps: the build sets -ffp-contract=off), so the result
// does not depend on the C library, its run-time choice of code path or the
// processor. Zero, negative, infinite and NaN arguments are outside its
// domain.
double stream_log(double x);
