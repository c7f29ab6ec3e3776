"""wind_batch: runs Ventrix and Quillon on an inventory of buildings, locally or on Slurm."""
