"""Doing the buildings: one building's work, its programs under limits, the worker pool."""
