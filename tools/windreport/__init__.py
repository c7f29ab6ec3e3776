"""Validation report of a stochastic wind EVENT file against its wind model."""
