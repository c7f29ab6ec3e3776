"""The names of the files a batch writes at the top of its folder, in one
place: the writers take them from here, and `run` refuses a folder where
one of them is a file the batch reads."""
RESULTS = "results.csv"
FLOORS = "floors.csv"
STUDY = "study.csv"
SUMMARY = "summary.md"
BATCH = "batch.json"
TOWN = "town.csv"
CLASSES = "classes.csv"
LOADS_FIGURE = "peak_base_shear_vs_height.png"
DISTRIBUTION_FIGURE = "peak_base_shear_histogram.png"
FAILURES_FIGURE = "failures_by_cause.png"
SPREAD_FIGURE = "study_peak_spread.png"
CONVERGENCE_FIGURE = "study_peak_convergence.png"
TOWN_FIGURE = "study_town_base_shear.png"
CLASSES_FIGURE = "study_peak_by_class.png"

WRITTEN = (RESULTS, FLOORS, STUDY, SUMMARY, BATCH, TOWN, CLASSES, LOADS_FIGURE,
           DISTRIBUTION_FIGURE, FAILURES_FIGURE, SPREAD_FIGURE, CONVERGENCE_FIGURE, TOWN_FIGURE, CLASSES_FIGURE)
