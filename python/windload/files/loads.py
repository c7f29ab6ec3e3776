"""Global loads of a building from its floor forces.

Every sum runs floor by floor from the lowest, one step at a time in each
lane, so the same forces give the same bits on every machine.
"""
import numpy as np


def floor_elevations(stories, story_height):
    """Elevation of each floor above ground, lowest first, as the generator
    forms it: a running sum of equal stories (the floor sits on top of its
    story)."""
    return np.cumsum(np.full(stories, float(story_height)))


def weighted_sum(forces, weights):
    """sum_k weights[k] * forces[:, k] at each step, floor 1 first."""
    total = forces[:, 0] * weights[0]
    for k in range(1, forces.shape[1]):
        total += forces[:, k] * weights[k]
    return total


def base_shear(forces):
    """Sum of the floor forces (steps x floors) at each step."""
    total = forces[:, 0].copy()
    for k in range(1, forces.shape[1]):
        total += forces[:, k]
    return total


def overturning_moment(forces, elevation):
    """Sum over floors of force × elevation at each step, in force × elevation's unit."""
    return weighted_sum(forces, elevation)
