"""Global loads of a building from its floor forces."""
import numpy as np


def floor_elevations(stories, story_height):
    """Elevation of each floor above ground, lowest first: the floor sits at
    the top of its story, all stories alike (as the generator builds them)."""
    return np.cumsum(np.full(stories, float(story_height)))


def base_shear(forces):
    """Sum of the floor forces at each step (one row per floor)."""
    return forces.sum(axis=0)


def overturning_moment(forces, elevation):
    """Sum over floors of force × elevation at each step, in force × elevation's unit."""
    return elevation @ forces
