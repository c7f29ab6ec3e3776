"""A study: its winds, its realisations simulated in-process, its table and figures."""
