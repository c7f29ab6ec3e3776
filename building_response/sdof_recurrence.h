// The step of a damped single-degree-of-freedom oscillator of unit mass,
//   q'' + 2 zeta w q' + w^2 q = p(t),
// that is exact when p is linear between samples dt apart (the
// piecewise-linear excitation method): from the state (q_i, v_i) and the
// loads p_i, p_(i+1),
//   q_(i+1) = a q_i + b v_i + c p_i + d p_(i+1),
//   v_(i+1) = av q_i + bv v_i + cv p_i + dv p_(i+1),
// with the coefficients from the closed-form solution for 0 < zeta < 1.
#pragma once

struct SdofRecurrence {
  double a, b, c, d;
  double av, bv, cv, dv;
};

SdofRecurrence sdof_recurrence(double omega, double zeta, double dt);
